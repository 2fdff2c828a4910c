#pragma once
// The export plan of a grid query: what the export writers put behind their own select list.
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "db/database.hpp"
#include "error.hpp"

namespace query_engine {

struct ExportColumn {
    std::string name;
    std::string sql_type;
};

// A value bound to one `?` of the tail.
using Param = std::variant<std::monostate, std::string, std::int64_t, double, bool>;

struct ExportQuery {
    std::vector<ExportColumn> columns;
    std::string tail; // "FROM ... ORDER BY ..."
    std::vector<Param> params;
};

// Binds `params` to the statement's placeholders, numbered from 1 in order.
Result<> bind_params(db::Statement& statement, const std::vector<Param>& params);

} // namespace query_engine
