#include "store/query.hpp"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>

#include "base/names.hpp"
#include "base/text.hpp"

namespace {

constexpr std::string_view result_prefix = "_results.";

bool is_result_text(std::string_view text) {
    if (!text.starts_with(result_prefix)) {
        return false;
    }
    const std::string_view name = text.substr(result_prefix.size());
    if (!name.starts_with("r_") || name.size() == 2) {
        return false;
    }
    return std::all_of(name.begin() + 2, name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The column lists of the folder tables asked for since the last change to the database. A list
// read while a change was being reported is not kept, so a change never leaves a stale list behind.
struct ColumnMemo {
    std::mutex mutex;
    std::uint64_t generation = 0;
    std::map<std::string, std::vector<ColumnInfo>, std::less<>> tables;
};

std::shared_ptr<ColumnMemo> column_memo(db::Database& database) {
    return database.memo<ColumnMemo>("query.columns");
}

} // namespace

TableRef TableRef::parse(std::string_view text) {
    if (is_result_text(text)) {
        return result(text.substr(result_prefix.size()));
    }
    return main(text);
}

TableRef TableRef::main(std::string_view name) { return TableRef{"main", std::string(name)}; }
TableRef TableRef::result(std::string_view name) { return TableRef{"_results", std::string(name)}; }

std::string TableRef::id() const { return schema == "main" ? name : text::format("{}.{}", schema, name); }

std::string TableRef::sql() const {
    return text::format("{}.{}", names::quote_ident(schema), names::quote_ident(name));
}

void to_json(nlohmann::ordered_json& j, const ColumnInfo& column) {
    j = nlohmann::ordered_json::object();
    j["name"] = column.name;
    j["sql_type"] = column.sql_type;
}

void to_json(nlohmann::ordered_json& j, const TableMeta& meta) {
    j = nlohmann::ordered_json::object();
    j["table"] = meta.table;
    j["row_count"] = meta.row_count;
    j["columns"] = meta.columns;
}

namespace query {

Result<std::vector<std::string>> collect_strings(const db::QueryResult& rows) {
    std::vector<std::string> out;
    out.reserve(rows.row_count());
    const bool is_text = rows.column_count() > 0 && rows.column_type(0) == DUCKDB_TYPE_VARCHAR;
    for (std::uint64_t row = 0; row < rows.row_count(); ++row) {
        auto value = is_text ? rows.text(0, row) : std::nullopt;
        if (!value) {
            return fail(text::format("Invalid column type at index: 0, name: {} (expected text)",
                                     rows.column_count() > 0 ? rows.column_name(0) : std::string()));
        }
        out.push_back(std::move(*value));
    }
    return out;
}

Result<std::vector<std::string>> collect_strings(db::Statement& statement) {
    auto rows = statement.execute();
    if (!rows) {
        return forward_error(std::move(rows));
    }
    return collect_strings(*rows);
}

Result<std::vector<std::string>> list_tables(db::Connection& conn) {
    // An attached database (the staging file during a commit) has a "main" schema too.
    auto statement = conn.prepare("SELECT table_name FROM information_schema.tables\n"
                                  "WHERE table_schema = 'main' AND table_catalog = current_database()\n"
                                  "ORDER BY lower(table_name)");
    if (!statement) {
        return forward_error(std::move(statement));
    }
    return collect_strings(*statement);
}

Result<std::vector<ColumnInfo>> columns(db::Connection& conn, std::string_view table) {
    const TableRef ref = TableRef::parse(table);
    // Session results are made and dropped by runs all the time and never change their columns, so
    // only folder tables are worth remembering.
    const auto memo = ref.is_result() ? nullptr : column_memo(*conn.database());
    std::uint64_t generation = 0;
    if (memo) {
        const std::lock_guard lock(memo->mutex);
        if (const auto it = memo->tables.find(table); it != memo->tables.end()) {
            return it->second;
        }
        generation = memo->generation;
    }
    auto missing = [&]() -> Result<std::vector<ColumnInfo>> {
        if (ref.is_result()) {
            return fail(text::format(
                "Result '{}' is no longer available (results are cleared when the app restarts)", ref.name));
        }
        return fail(text::format("Table '{}' not found", table));
    };
    if (ref.name.empty()) {
        return missing();
    }
    // Names are matched exactly as stored, as the information schema does; a remembered list makes
    // the lookup free from the second time on.
    auto rows =
        conn.query_params("SELECT column_name, data_type FROM duckdb_columns()\n"
                          "WHERE schema_name = ? AND table_name = ? AND database_name = current_database()\n"
                          "ORDER BY column_index",
                          ref.schema, ref.name);
    if (!rows) {
        return forward_error(std::move(rows));
    }
    std::vector<ColumnInfo> out;
    out.reserve(rows->row_count());
    for (std::uint64_t row = 0; row < rows->row_count(); ++row) {
        auto name = rows->text(0, row);
        auto type = rows->text(1, row);
        if (!name || !type) {
            return fail("Invalid column description: a column name or type is NULL");
        }
        out.push_back(ColumnInfo{std::move(*name), std::move(*type)});
    }
    if (out.empty()) {
        return missing();
    }
    if (memo) {
        const std::lock_guard lock(memo->mutex);
        if (memo->generation == generation) {
            memo->tables.insert_or_assign(std::string(table), out);
        }
    }
    return out;
}

void forget_columns(db::Database& database) {
    const auto memo = column_memo(database);
    const std::lock_guard lock(memo->mutex);
    memo->tables.clear();
    ++memo->generation;
}

Result<std::uint64_t> row_count(db::Connection& conn, std::string_view table) {
    auto rows = conn.query(text::format("SELECT count(*) FROM {}", TableRef::parse(table).sql()));
    if (!rows) {
        return forward_error(std::move(rows));
    }
    const auto count = rows->row_count() > 0 ? rows->int64(0, 0) : std::nullopt;
    if (!count || *count < 0) {
        return fail("Invalid row count");
    }
    return static_cast<std::uint64_t>(*count);
}

Result<TableMeta> table_meta(db::Connection& conn, std::string_view table) {
    auto cols = columns(conn, table);
    if (!cols) {
        return forward_error(std::move(cols));
    }
    auto count = row_count(conn, table);
    if (!count) {
        return forward_error(std::move(count));
    }
    return TableMeta{std::string(table), *count, std::move(*cols)};
}

} // namespace query
