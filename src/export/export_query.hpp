#pragma once
// The export plan of a grid query: the visible columns and every row that passes the grid's
// filters and search, in its sort order, optionally only the selected records. The writers put
// their own select list in front of `tail`.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "db/database.hpp"
#include "grid/query_engine.hpp"
#include "store/query.hpp"

namespace query_engine {

struct ExportQuery {
    std::vector<ColumnInfo> columns;
    std::string tail; // "FROM {table}{where} ORDER BY {order}", no LIMIT or OFFSET
    std::vector<Param> params;
    // "FROM {table}{where}" when no sort is asked for. A scan already yields the rows in rowid
    // order (the engine preserves insertion order, and a rowid is a row's place in its table), and
    // the writers run this form because an ORDER BY makes the engine gather every row before the
    // first one comes out, so memory would grow with the table.
    std::string scan_tail;

    const std::string& statement_tail() const { return scan_tail.empty() ? tail : scan_tail; }
};

// `record_numbers` (rowid + 1) narrow the rows further; an empty list matches none.
Result<ExportQuery> export_query(db::Connection& conn, const std::string& table, const QueryModel& model,
                                 const std::optional<std::vector<std::uint64_t>>& record_numbers);

// Binds `params` to the statement's placeholders, numbered from 1 in order.
Result<> bind_params(db::Statement& statement, const std::vector<Param>& params);

} // namespace query_engine
