/*
 * Checks a proposed table name and hands out the engine's error text. The checks that need only
 * the text come first, so the folder's tables are listed only for a name that passes them.
 */
#include "store/table_names.hpp"

#include "base/names.hpp"
#include "base/text.hpp"
#include "base/unicode.hpp"
#include "store/query.hpp"

namespace table_names {

std::string engine_text(const Error& error) { return error.message; }

Result<std::string> validate_new_table_name(db::Connection& conn, std::string_view proposed) {
    const std::string name(unicode::trim(proposed));
    if (name.empty()) {
        return fail("Table name cannot be empty");
    }
    if (name.front() == '_') {
        return fail("Table names starting with _ are reserved");
    }
    TRY(names::refuse_nul(name, "table name"));
    auto tables = TRY(query::list_tables(conn));
    for (const auto& table : tables) {
        // Case is ignored for ASCII letters, so "Orders" clashes with an existing "orders".
        if (names::equal_ignore_ascii_case(table, name)) {
            return fail(text::format("A table named '{}' already exists in this folder", name));
        }
    }
    return name;
}

} // namespace table_names
