// A folder table made from rows that the interface sends as JSON objects.
#include <nlohmann/json.hpp>

#include "base/names.hpp"
#include "base/text.hpp"
#include "base/unicode.hpp"
#include "import/import.hpp"

namespace import {

namespace {

// Stops at the first problem. Each name is compared with the ones before it, so "Id" followed by
// "id" is refused and the message quotes "id". Trimming serves the blank test only; the table gets
// the name as sent.
Result<> check_columns(const std::vector<RowColumn>& columns) {
    if (columns.empty()) {
        return fail("Select at least one column to import");
    }
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (unicode::trim(columns[i].name).empty()) {
            return fail(text::format("Column {} needs a name", i + 1));
        }
        for (std::size_t j = 0; j < i; ++j) {
            if (names::equal_ignore_ascii_case(columns[j].name, columns[i].name)) {
                return fail(
                    text::format("Two columns are named '{}'; names must be unique", columns[i].name));
            }
        }
    }
    return {};
}

// The text a JSON value is staged as; nullopt stands for NULL.
std::optional<std::string> cell_text(const nlohmann::json& row, const std::string& key) {
    // A row that is not an object yields NULL for every column instead of failing the import.
    if (!row.is_object()) {
        return std::nullopt;
    }
    const auto it = row.find(key);
    if (it == row.end() || it->is_null()) {
        return std::nullopt;
    }
    // Taken directly because dump() would add quotes and escapes to a string. Numbers, arrays and
    // objects do go through dump(), so 1.5 becomes "1.5" and [1,2] becomes "[1,2]".
    if (it->is_string()) {
        return it->get<std::string>();
    }
    if (it->is_boolean()) {
        return std::string(it->get<bool>() ? "true" : "false");
    }
    return it->dump();
}

Result<> load_rows(db::Connection& conn, const std::string& id, const std::vector<RowColumn>& columns,
                   const nlohmann::json& rows) {
    auto appender = db::Appender::create(conn, std::string(staging::kStagingSchema), id);
    if (!appender) {
        return fail(text::format("Failed to start loading: {}", appender.error().message));
    }
    std::uint64_t number = 0;
    for (const auto& row : rows) {
        ++number;
        Result<> stored;
        for (const auto& column : columns) {
            const auto value = cell_text(row, column.name);
            // Values are appended by position, so `columns` must be in the order the staged table
            // was created with. A missing key still appends a NULL, which keeps later values in
            // their own columns.
            stored = value ? appender->append(std::string_view(*value)) : appender->append_null();
            if (!stored) {
                break;
            }
        }
        if (stored) {
            stored = appender->end_row();
        }
        if (!stored) {
            return fail(text::format("Row {} could not be stored: {}", number, stored.error().message));
        }
    }
    // Flush and close are checked as well, so a failure while finishing stops the import before
    // the commit.
    if (auto flushed = appender->flush(); !flushed) {
        return fail(text::format("Failed to finish loading: {}", flushed.error().message));
    }
    if (auto closed = appender->close(); !closed) {
        return fail(text::format("Failed to finish loading: {}", closed.error().message));
    }
    return {};
}

} // namespace

Result<TableMeta> import_rows(db::Connection& conn, std::string_view table_name,
                              const std::vector<RowColumn>& columns, const nlohmann::json& rows) {
    // Columns are checked before anything is created, so a refusal here leaves no staged table
    // behind.
    TRY(check_columns(columns));
    TRY(staging::ensure_schema(conn));
    const std::string id = staging::new_staging_id();
    std::string definitions;
    for (const auto& column : columns) {
        definitions += (definitions.empty() ? "" : ", ") + names::quote_ident(column.name) + " VARCHAR";
    }
    if (auto created =
            conn.execute(text::format("CREATE TABLE {} ({})", staging::staged_ref(id), definitions));
        !created) {
        return fail(text::format("Failed to create staging table: {}", created.error().message));
    }
    // Run at once as a lambda so that a TRY inside leaves only the lambda: a failed load or commit
    // still reaches the discard below.
    auto committed = [&]() -> Result<TableMeta> {
        TRY(load_rows(conn, id, columns, rows));
        std::vector<staging::ColumnSpec> specs;
        for (const auto& column : columns) {
            // The staged column already carries its final name, so source and name are the same.
            // Its kind and format are handed over only here, as staging holds plain text.
            specs.push_back({column.name, column.name, column.kind, column.format, true});
        }
        auto done = TRY(staging::commit(conn, id, table_name, specs));
        return std::move(done.meta);
    }();
    // The result of the discard is ignored so that the caller gets the error that stopped the
    // import.
    if (!committed) {
        (void)staging::discard(conn, id);
    }
    return committed;
}

} // namespace import
