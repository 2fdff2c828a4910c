#pragma once
// The export plan of a grid query: the visible columns and every row that passes the grid's
// filters and search, in its sort order, optionally only the selected records. The writers put
// their own select list in front of `tail`.
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "db/database.hpp"
#include "error.hpp"
#include "query.hpp"

namespace query_engine {

// The grid's statement parameters: filter values are text, row-id bounds integers.
using Param = std::variant<std::string, std::int64_t>;

struct ExportQuery {
    std::vector<ColumnInfo> columns;
    std::string tail; // "FROM {table}{where} ORDER BY {order}", no LIMIT or OFFSET
    std::vector<Param> params;
};

// Binds `params` to the statement's placeholders, numbered from 1 in order.
Result<> bind_params(db::Statement& statement, const std::vector<Param>& params);

} // namespace query_engine
