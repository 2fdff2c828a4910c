/*
 * Both lookups run over the connection the class was given and pass any failure straight up
 * through TRY. One describes a table's columns, trying a kept query first for session results; the
 * other resolves a name and then confirms it against the list of tables.
 */
#include "analytics/plan/catalogue.hpp"

#include <algorithm>
#include <utility>

#include "base/names.hpp"
#include "base/text.hpp"

namespace analytics::plan {

Result<std::vector<ColumnInfo>> Catalogue::columns(std::string_view table) const {
    if (const TableRef ref = TableRef::parse(table); ref.is_result()) {
        auto kept = TRY(query::kept_query(conn_, ref.name));
        // An empty answer means no query is kept under that name, so the general lookup below
        // takes over.
        if (kept) {
            return std::move(kept->columns);
        }
    }
    return query::columns(conn_, table);
}

Result<std::string> Catalogue::stored_name(std::string_view table) const {
    auto resolved = TRY(catalog::resolve(conn_, table));
    if (TableRef::parse(resolved).is_result()) {
        return fail(text::format("'{}' is a session result, not a table", resolved));
    }
    auto tables = TRY(query::list_tables(conn_));
    // The match ignores case and returns the list's own entry, so the caller gets that spelling
    // rather than the resolved one.
    const auto stored = std::find_if(tables.begin(), tables.end(), [&](const std::string& t) {
        return names::equal_ignore_ascii_case(t, resolved);
    });
    if (stored == tables.end()) {
        return fail(text::format("Table '{}' not found", resolved));
    }
    return *stored;
}

} // namespace analytics::plan
