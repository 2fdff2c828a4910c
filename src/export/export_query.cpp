/*
 * Turns a grid query into SQL pieces that a writer can run: the chosen columns, a tail that starts
 * at FROM, and the values for its placeholders. export_query resolves the column names against the
 * table, then joins the filter, search, record and sort clauses; bind_params later hands the
 * values over in the same order. Both stop at the first step that fails and return its error.
 */
#include "export/export_query.hpp"

#include "base/text.hpp"

namespace query_engine {

Result<ExportQuery> export_query(db::Connection& conn, const std::string& table, const QueryModel& model,
                                 const std::optional<std::vector<std::uint64_t>>& record_numbers) {
    auto all = TRY(query::columns(conn, table));
    ExportQuery out;
    if (model.columns && !model.columns->empty()) {
        for (const std::string& name : *model.columns) {
            auto column = TRY(find_column(all, name));
            out.columns.push_back(std::move(column));
        }
    } else {
        out.columns = all;
    }

    const std::optional<std::string> search = trimmed_search(model.search);
    const FilterGroup* group =
        model.filter_group && !group_is_empty(*model.filter_group) ? &*model.filter_group : nullptr;
    auto where = TRY(build_where(conn, all, model.filters, group, search));
    if (record_numbers) {
        std::string list;
        for (const std::uint64_t n : *record_numbers) {
            if (!list.empty()) {
                list += ",";
            }
            list += std::to_string(n);
        }
        // Records 3 and 7 give "rowid + 1 IN (3,7)", which matches rowids 2 and 6. The numbers go
        // into the text, so the placeholders in where.sql still line up with where.params. An
        // empty list becomes IN (NULL), which is true for no row.
        const std::string condition = text::format("rowid + 1 IN ({})", list.empty() ? "NULL" : list);
        where.sql = where.sql.empty() ? text::format(" WHERE {}", condition)
                                      : text::format("{} AND {}", where.sql, condition);
    }
    auto order = TRY(build_order(all, model.sort));
    const std::string from = text::format("FROM {}{}", TableRef::parse(table).sql(), where.sql);
    out.tail = text::format("{} ORDER BY {}", from, order);
    if (model.sort.empty()) {
        out.scan_tail = from;
    }
    out.params = std::move(where.params);
    return out;
}

Result<> bind_params(db::Statement& statement, const std::vector<Param>& params) {
    std::uint64_t index = 0;
    for (const Param& param : params) {
        ++index;
        TRY(std::visit([&](const auto& value) { return statement.bind(index, value); }, param));
    }
    return {};
}

} // namespace query_engine
