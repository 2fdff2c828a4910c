/*
 * Changes a column's type or name with a single ALTER TABLE, after locate has turned the caller's
 * table and column into their stored names. apply and check give the convert module the same
 * as_text expression, kind and format, so the dry run judges the same conversion. Both changing
 * functions open a query::TableChange before the statement, call query::forget_columns after it
 * whether or not it worked, and then return the table's info.
 */
#include "grid/retype.hpp"

#include "base/names.hpp"
#include "base/text.hpp"
#include "base/unicode.hpp"

namespace retype {

Result<Located> locate(db::Connection& conn, std::string_view table, std::string_view column) {
    auto name = TRY(catalog::resolve(conn, table));
    TableRef ref = TableRef::parse(name);
    // Tested before the columns are read. As the other functions start here, this one test covers
    // the type change, the dry run and the rename.
    if (ref.is_result()) {
        return fail("Session results can't be changed. Save the result as a table first.");
    }
    auto columns = TRY(query::columns(conn, name));
    for (const auto& info : columns) {
        if (names::equal_ignore_ascii_case(info.name, column)) {
            // Returns the stored spelling, not the caller's; rename compares the new name with it.
            return Located{std::move(ref), info.name};
        }
    }
    return fail(text::format("Unknown column '{}'", column));
}

std::string as_text(std::string_view column) {
    return text::format("CAST({} AS VARCHAR)", names::quote_ident(column));
}

Result<TableInfo> apply(db::Connection& conn, std::string_view table, std::string_view column,
                        ColumnKind kind, std::optional<std::string_view> format) {
    auto located = TRY(locate(conn, table, column));
    // Values the conversion cannot take become NULL; the dry run counts them beforehand.
    const std::string sql =
        text::format("ALTER TABLE {} ALTER COLUMN {} SET DATA TYPE {} USING ({})", located.table.sql(),
                     names::quote_ident(located.column), kind.sql_type(),
                     convert::convert_text(as_text(located.column), kind, format));
    // Must be open before the statement runs, and it stays in scope until the function returns.
    auto change = TRY(query::TableChange::begin(conn));
    auto done = conn.execute(sql);
    // Comes before the error test so that a failed statement passes through it too.
    query::forget_columns(*conn.database());
    if (!done) {
        return fail(
            text::format("Could not change the type of '{}': {}", located.column, done.error().message));
    }
    return catalog::table_info(conn, located.table.name);
}

Result<convert::ColumnCheck> check(db::Connection& conn, std::string_view table, std::string_view column,
                                   ColumnKind kind, std::optional<std::string_view> format) {
    auto located = TRY(locate(conn, table, column));
    return convert::check_conversion(conn, located.table.sql(), as_text(located.column), kind, format);
}

Result<TableInfo> rename(db::Connection& conn, std::string_view table, std::string_view column,
                         std::string_view new_name) {
    auto located = TRY(locate(conn, table, column));
    const std::string_view wanted = unicode::trim(new_name);
    if (wanted.empty()) {
        return fail("Column name cannot be empty");
    }
    // An exact comparison: the same spelling needs no statement, while "total" to "Total" is a
    // real rename and goes on.
    if (wanted == located.column) {
        return catalog::table_info(conn, located.table.name);
    }
    if (names::is_row_number_name(wanted)) {
        return fail(
            text::format("'{}' is reserved for the record number; choose another column name", wanted));
    }
    auto columns = TRY(query::columns(conn, located.table.name));
    for (const auto& info : columns) {
        // The column itself is left out, or a change of case alone would clash with its own old
        // name.
        if (info.name != located.column && names::equal_ignore_ascii_case(info.name, wanted)) {
            return fail(text::format("A column named '{}' already exists", wanted));
        }
    }
    const std::string sql = text::format("ALTER TABLE {} RENAME COLUMN {} TO {}", located.table.sql(),
                                         names::quote_ident(located.column), names::quote_ident(wanted));
    auto change = TRY(query::TableChange::begin(conn));
    auto done = conn.execute(sql);
    query::forget_columns(*conn.database());
    if (!done) {
        return fail(text::format("Could not rename '{}': {}", located.column, done.error().message));
    }
    return catalog::table_info(conn, located.table.name);
}

} // namespace retype
