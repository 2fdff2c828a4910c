#pragma once
// What a planner may learn of the folder's tables: their columns and their names as stored, read
// from the engine's catalogue, never from a table's rows; a session result still kept as a query is
// described by the view that stands for it, and stays kept. What a plan needs of the data is a step
// of the plan, run by the executor. Planners are handed this view and no connection.
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "db/database.hpp"
#include "store/catalog.hpp"
#include "store/query.hpp"

namespace analytics::plan {

class Catalogue {
  public:
    // A view of the folder that `conn` is connected to.
    Catalogue(db::Connection& conn) : conn_(conn) {} // NOLINT(google-explicit-constructor)

    // The columns of a table, a view or a session result ("_results.r_7"), in table order. A result
    // kept as a query answers the columns it will have once stored, without storing it.
    Result<std::vector<ColumnInfo>> columns(std::string_view table) const;
    // The name of a table of the folder as stored, for its name or its catalogue id in any case.
    Result<std::string> stored_name(std::string_view table) const;

  private:
    db::Connection& conn_;
};

} // namespace analytics::plan
