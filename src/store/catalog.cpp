#include "store/catalog.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "base/names.hpp"
#include "base/string_list.hpp"
#include "base/text.hpp"
#include "base/unicode.hpp"
#include "store/table_names.hpp"

namespace {

constexpr std::string_view columns_list =
    "id, name, description, tags, original_name, source_kind, source_file,\n"
    "source_table, command, created_at, updated_at, group_column";
// The same of a read-only catalogue last written by an older version, which has no group column.
constexpr std::string_view columns_without_group =
    "id, name, description, tags, original_name, source_kind, source_file,\n"
    "source_table, command, created_at, updated_at, NULL::VARCHAR AS group_column";

nlohmann::ordered_json optional_json(const std::optional<std::string>& value) {
    return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json();
}

std::optional<std::string> trimmed_or_none(const std::optional<std::string>& value) {
    if (!value) {
        return std::nullopt;
    }
    std::string trimmed(unicode::trim(*value));
    return trimmed.empty() ? std::nullopt : std::optional<std::string>(std::move(trimmed));
}

std::string engine(const Error& error) { return table_names::engine_text(error); }

template <class T> std::unexpected<Error> engine_failure(const Result<T>& result) {
    return std::unexpected(Error{engine(result.error())});
}

// A transaction that lost a race with another connection's commit: running it again from a fresh
// view of the tables succeeds.
bool lost_race(const Error& error) {
    const std::string& m = error.message;
    return m.find("onflict") != std::string::npos || m.find("Duplicate key") != std::string::npos;
}

// Runs `body` between BEGIN and COMMIT, so that it sees the tables and the catalogue rows at one
// moment and its writes land together or not at all. A body or commit that lost a race with
// another connection is rolled back and run again.
template <class Body> auto in_transaction(db::Connection& conn, Body body) -> decltype(body()) {
    using R = decltype(body());
    constexpr int attempts = 50;
    for (int attempt = 1;; ++attempt) {
        if (auto begun = conn.execute("BEGIN TRANSACTION"); !begun) {
            return std::unexpected(Error{engine(begun.error())});
        }
        R done = body();
        if (done) {
            if (auto committed = conn.execute("COMMIT"); !committed) {
                done = std::unexpected(Error{engine(committed.error())});
            } else {
                return done;
            }
        }
        // A cancel that reached the connection after the failed statement fails the first ROLLBACK
        // and is used up by it; the connection must not be left inside the transaction.
        if (!conn.execute("ROLLBACK")) {
            (void)conn.execute("ROLLBACK");
        }
        if (attempt == attempts || !lost_race(done.error())) {
            return done;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(attempt, 10)));
    }
}

// Runs one statement of the catalogue with its parameters; the engine's text on failure.
template <class... Args>
Result<db::QueryResult> run(db::Connection& conn, std::string_view sql, const Args&... args) {
    auto rows = conn.query_params(sql, args...);
    if (!rows) {
        return engine_failure(rows);
    }
    return rows;
}

std::optional<std::string> text_cell(const db::QueryResult& rows, std::uint64_t col, std::uint64_t row) {
    return rows.text(col, row);
}

// What `resolve` found for each text since the catalogue last changed. Every write to the catalogue
// happens in this file and forgets it; an answer read across such a write is not kept.
struct NameMemo {
    std::mutex mutex;
    std::uint64_t generation = 0;
    std::map<std::string, std::string, std::less<>> resolved;
};

std::shared_ptr<NameMemo> name_memo(db::Connection& conn) {
    return conn.database()->memo<NameMemo>("catalog.names");
}

void forget_names(db::Connection& conn) {
    const auto memo = name_memo(conn);
    const std::lock_guard lock(memo->mutex);
    memo->resolved.clear();
    ++memo->generation;
}

// A change to the tables or their rows is committed (or rolled back): no remembered column list or
// name may outlive it.
template <class T> T forgetting(db::Connection& conn, T result) {
    query::forget_columns(*conn.database());
    forget_names(conn);
    return result;
}

// Set once the catalogue's table stands in this engine's file.
struct Ready {
    std::atomic<bool> done{false};
    // A read-only folder that never had a catalogue: its tables are listed without one.
    std::atomic<bool> absent{false};
    // A read-only catalogue without the group column.
    std::atomic<bool> without_group{false};
};

constexpr const char* empty_catalogue =
    "(SELECT NULL::VARCHAR AS id, NULL::VARCHAR AS name, NULL::VARCHAR AS description, NULL::VARCHAR AS "
    "tags, "
    "NULL::VARCHAR AS original_name, NULL::VARCHAR AS source_kind, NULL::VARCHAR AS source_file, "
    "NULL::VARCHAR AS source_table, NULL::VARCHAR AS command, NULL::BIGINT AS created_at, "
    "NULL::BIGINT AS updated_at, NULL::VARCHAR AS group_column LIMIT 0)";

bool catalogue_absent(db::Connection& conn) {
    return conn.database()->memo<Ready>("catalog.ensure")->absent.load();
}

std::string_view columns_of(db::Connection& conn) {
    return conn.database()->memo<Ready>("catalog.ensure")->without_group.load() ? columns_without_group
                                                                                : columns_list;
}

// Tests stop the process where a new table is written and its row is not yet, to see what a crash
// there leaves: the variable names a file made to say so.
void halt_before_row_for_tests() {
    const char* signal_file = std::getenv("TESSRA_TEST_HALT_BEFORE_CATALOGUE_ROW");
    if (signal_file == nullptr || *signal_file == '\0') {
        return;
    }
    std::ofstream(signal_file) << "halted\n";
    for (;;) {
        std::this_thread::sleep_for(std::chrono::hours(1));
    }
}

} // namespace

void to_json(nlohmann::ordered_json& j, const TableSource& source) {
    j = nlohmann::ordered_json::object();
    j["kind"] = source.kind;
    j["file"] = optional_json(source.file);
    j["table"] = optional_json(source.table);
    j["command"] = optional_json(source.command);
    j["group_column"] = optional_json(source.group_column);
}

void to_json(nlohmann::ordered_json& j, const TableInfo& info) {
    j = nlohmann::ordered_json::object();
    j["id"] = info.id;
    j["name"] = info.name;
    j["row_count"] = info.row_count;
    j["columns"] = info.columns;
    j["description"] = optional_json(info.description);
    j["tags"] = info.tags;
    j["original_name"] = optional_json(info.original_name);
    j["source"] = info.source;
    j["created_at"] = info.created_at ? nlohmann::ordered_json(*info.created_at) : nlohmann::ordered_json();
    j["updated_at"] = info.updated_at ? nlohmann::ordered_json(*info.updated_at) : nlohmann::ordered_json();
}

namespace catalog {

std::string meta_table() { return text::format("{}.tables", names::quote_ident("_meta")); }

Result<> ensure(db::Connection& conn) {
    const auto ready = conn.database()->memo<Ready>("catalog.ensure");
    if (ready->done.load()) {
        return {};
    }
    // A read-only folder is browsed as it is; its catalogue was set up when it was last written.
    if (conn.database()->read_only()) {
        auto found =
            conn.query("SELECT count(*) FROM duckdb_tables() WHERE database_name = current_database() "
                       "AND schema_name = '_meta' AND table_name = 'tables'");
        ready->absent.store(found && found->int64(0, 0).value_or(0) == 0);
        auto grouped = conn.query(
            "SELECT count(*) FROM duckdb_columns() WHERE database_name = current_database() "
            "AND schema_name = '_meta' AND table_name = 'tables' AND column_name = 'group_column'");
        ready->without_group.store(!(grouped && grouped->int64(0, 0).value_or(0) > 0));
        ready->done.store(true);
        return {};
    }
    const std::string table = meta_table();
    const std::string sql =
        text::format("CREATE SCHEMA IF NOT EXISTS {};\n"
                     "CREATE TABLE IF NOT EXISTS {} (\n"
                     "    name VARCHAR PRIMARY KEY, description VARCHAR, tags VARCHAR,\n"
                     "    original_name VARCHAR, source_kind VARCHAR, source_file VARCHAR,\n"
                     "    source_table VARCHAR, command VARCHAR, created_at BIGINT, updated_at BIGINT);\n"
                     "ALTER TABLE {} ADD COLUMN IF NOT EXISTS id VARCHAR;\n"
                     "UPDATE {} SET id = CAST(uuid() AS VARCHAR) WHERE id IS NULL;\n"
                     // Tables recorded before group columns were named have none.
                     "ALTER TABLE {} ADD COLUMN IF NOT EXISTS group_column VARCHAR;",
                     names::quote_ident("_meta"), table, table, table, table);
    if (auto done = db::retry_on_conflict([&] { return conn.execute(sql); }); !done) {
        return engine_failure(done);
    }
    forget_names(conn);
    ready->done.store(true);
    return {};
}

Result<Row> read_row(const db::QueryResult& rows, std::uint64_t row) {
    for (std::uint64_t col = 0; col < 9; ++col) {
        if (rows.column_type(col) != DUCKDB_TYPE_VARCHAR) {
            return fail(
                text::format("Invalid column type at index: {}, name: {}", col, rows.column_name(col)));
        }
    }
    for (std::uint64_t col = 9; col < 11; ++col) {
        if (rows.column_type(col) != DUCKDB_TYPE_BIGINT) {
            return fail(
                text::format("Invalid column type at index: {}, name: {}", col, rows.column_name(col)));
        }
    }
    if (rows.column_type(11) != DUCKDB_TYPE_VARCHAR) {
        return fail(text::format("Invalid column type at index: {}, name: {}", 11, rows.column_name(11)));
    }
    auto id = text_cell(rows, 0, row);
    auto name = text_cell(rows, 1, row);
    if (!id || !name) {
        return fail(text::format("Invalid NULL value at index: {}", id ? 1 : 0));
    }
    return Row{std::move(*id),          std::move(*name),        text_cell(rows, 2, row),
               text_cell(rows, 3, row), text_cell(rows, 4, row), text_cell(rows, 5, row),
               text_cell(rows, 6, row), text_cell(rows, 7, row), text_cell(rows, 8, row),
               rows.int64(9, row),      rows.int64(10, row),     text_cell(rows, 11, row)};
}

namespace {

// The steps below run inside a transaction their public caller opened, after `ensure`.

Result<std::optional<Row>> find_row(db::Connection& conn, std::string_view name) {
    if (catalogue_absent(conn)) {
        return std::optional<Row>();
    }
    auto rows = TRY(run(
        conn, text::format("SELECT {} FROM {} WHERE lower(name) = lower(?)", columns_of(conn), meta_table()),
        name));
    if (rows.row_count() == 0) {
        return std::optional<Row>();
    }
    auto row = TRY(read_row(rows, 0));
    return std::optional<Row>(std::move(row));
}

Result<> replace_row(db::Connection& conn, std::string_view name, const CatalogRecord& record) {
    const auto now = static_cast<std::int64_t>(names::now_ms());
    const auto description = trimmed_or_none(record.description);
    std::optional<std::string> original_name = record.original_name;
    if (original_name && *original_name == name) {
        original_name.reset();
    }
    const std::string table = meta_table();
    TRY(run(conn, text::format("DELETE FROM {} WHERE lower(name) = lower(?)", table), name));
    TRY(run(conn,
            text::format("INSERT INTO {} (id, name, description, tags, original_name, source_kind, "
                         "source_file,\n"
                         "source_table, command, created_at, updated_at, group_column)\n"
                         "VALUES (CAST(uuid() AS VARCHAR), ?, ?, '[]', ?, ?, ?, ?, ?, ?, ?, ?)",
                         table),
            name, description, original_name, record.kind, record.file, record.table, record.command, now,
            now, record.group_column));
    return {};
}

Result<Row> find_or_register(db::Connection& conn, std::string_view name) {
    if (auto found = TRY(find_row(conn, name))) {
        return std::move(*found);
    }
    // A read-only folder cannot register the table: it is shown as registering would make it,
    // under its name as the id until the folder can be written again.
    if (conn.database()->read_only()) {
        Row unregistered;
        unregistered.id = std::string(name);
        unregistered.name = std::string(name);
        unregistered.source_kind = "unknown";
        return unregistered;
    }
    TRY(replace_row(conn, name, CatalogRecord{"unknown"}));
    if (auto found = TRY(find_row(conn, name))) {
        return std::move(*found);
    }
    return fail(text::format("Cannot register table '{}'", name));
}

Result<std::string> resolve_id(db::Connection& conn, std::string_view table) {
    if (catalogue_absent(conn)) {
        return std::string(table);
    }
    auto rows = TRY(run(conn, text::format("SELECT name FROM {} WHERE id = ?", meta_table()), table));
    if (rows.row_count() == 0) {
        return std::string(table);
    }
    auto name = rows.text(0, 0);
    if (!name) {
        return fail("Invalid NULL value at index: 0");
    }
    return std::move(*name);
}

Result<TableInfo> info_of(db::Connection& conn, std::string_view table) {
    auto resolved = TRY(TableRef::parse(table).is_result() ? Result<std::string>(std::string(table))
                                                           : resolve_id(conn, table));
    if (TableRef::parse(resolved).is_result()) {
        return fail(text::format("'{}' is a session result, not a table", resolved));
    }
    auto tables = TRY(query::list_tables(conn));
    const auto stored = std::find_if(tables.begin(), tables.end(), [&](const std::string& t) {
        return names::equal_ignore_ascii_case(t, resolved);
    });
    const std::string real = stored != tables.end() ? *stored : resolved;
    auto meta = TRY(query::table_meta(conn, real));
    auto row = TRY(find_or_register(conn, real));
    return build(real, meta.row_count, std::move(meta.columns), row);
}

} // namespace

Result<std::optional<Row>> get_row(db::Connection& conn, std::string_view name) {
    TRY(ensure(conn));
    return find_row(conn, name);
}

Result<> record(db::Connection& conn, std::string_view name, const CatalogRecord& record) {
    TRY(ensure(conn));
    // Delete and insert together: a failed insert must not leave the table without its row.
    return forgetting(conn, in_transaction(conn, [&] { return replace_row(conn, name, record); }));
}

Result<> write_with_record(db::Connection& conn, std::string_view name, const CatalogRecord& record,
                           const std::function<Result<>()>& write) {
    TRY(ensure(conn));
    return forgetting(conn, in_transaction(conn, [&]() -> Result<> {
                          TRY(write());
                          halt_before_row_for_tests();
                          return replace_row(conn, name, record);
                      }));
}

Result<Row> row_or_default(db::Connection& conn, std::string_view name) {
    TRY(ensure(conn));
    auto row = in_transaction(conn, [&] { return find_or_register(conn, name); });
    forget_names(conn);
    return row;
}

TableInfo build(std::string_view name, std::uint64_t row_count, std::vector<ColumnInfo> columns,
                const Row& row) {
    auto as_time = [](const std::optional<std::int64_t>& t) {
        return t && *t >= 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(*t)) : std::nullopt;
    };
    return TableInfo{row.id,
                     std::string(name),
                     row_count,
                     std::move(columns),
                     row.description,
                     string_list::from_json_text(row.tags),
                     row.original_name,
                     TableSource{row.source_kind.value_or("unknown"), row.source_file, row.source_table,
                                 row.command, row.group_column},
                     as_time(row.created_at),
                     as_time(row.updated_at)};
}

Result<std::string> resolve(db::Connection& conn, std::string_view table) {
    if (TableRef::parse(table).is_result()) {
        return std::string(table);
    }
    const auto memo = name_memo(conn);
    std::uint64_t generation = 0;
    {
        const std::lock_guard lock(memo->mutex);
        if (const auto it = memo->resolved.find(table); it != memo->resolved.end()) {
            return it->second;
        }
        generation = memo->generation;
    }
    TRY(ensure(conn));
    auto name = resolve_id(conn, table);
    if (name) {
        const std::lock_guard lock(memo->mutex);
        if (memo->generation == generation) {
            memo->resolved.insert_or_assign(std::string(table), *name);
        }
    }
    return name;
}

Result<TableInfo> table_info(db::Connection& conn, std::string_view table) {
    TRY(ensure(conn));
    return in_transaction(conn, [&] { return info_of(conn, table); });
}

// The tables, the rows and the repair are one transaction: a table renamed beside the listing is
// seen either under its old name with its old row or under its new name with its moved row, never
// as a vanished table and a stray row whose deletion would lose the row's data.
Result<std::vector<TableInfo>> list(db::Connection& conn) {
    TRY(ensure(conn));
    // Listing registers and removes rows: what `resolve` remembered goes with them.
    struct Forget {
        db::Connection& conn;
        ~Forget() { forget_names(conn); }
    } forget{conn};
    return in_transaction(conn, [&]() -> Result<std::vector<TableInfo>> {
        auto tables = TRY(query::list_tables(conn));
        // Without a catalogue the result is empty: the same columns, no rows.
        auto result = TRY(run(conn, text::format("SELECT {} FROM {}", columns_of(conn),
                                                 catalogue_absent(conn) ? empty_catalogue : meta_table())));
        std::vector<Row> rows;
        for (std::uint64_t i = 0; i < result.row_count(); ++i) {
            auto row = TRY(read_row(result, i));
            rows.push_back(std::move(row));
        }
        auto has_table = [&](const std::string& name) {
            return std::any_of(tables.begin(), tables.end(),
                               [&](const std::string& t) { return names::equal_ignore_ascii_case(t, name); });
        };
        for (const auto& row : rows) {
            if (!has_table(row.name) && !conn.database()->read_only()) {
                TRY(run(conn, text::format("DELETE FROM {} WHERE name = ?", meta_table()), row.name));
            }
        }
        std::vector<bool> used(rows.size(), false);
        std::vector<TableInfo> out;
        out.reserve(tables.size());
        for (const auto& name : tables) {
            auto meta = TRY(query::table_meta(conn, name));
            std::optional<Row> row;
            for (std::size_t i = 0; i < rows.size(); ++i) {
                if (!used[i] && names::equal_ignore_ascii_case(rows[i].name, name)) {
                    used[i] = true;
                    row = rows[i];
                    break;
                }
            }
            if (!row) {
                auto registered = TRY(find_or_register(conn, name));
                row = std::move(registered);
            }
            out.push_back(build(name, meta.row_count, std::move(meta.columns), *row));
        }
        return out;
    });
}

// The record answered is read inside the transaction that renamed the table: once the commit
// succeeds the answer is the table's, whatever runs beside it afterwards.
Result<TableInfo> update(db::Connection& conn, std::string_view table, const TableUpdate& update) {
    TRY(ensure(conn));
    const std::string meta = meta_table();
    std::optional<query::TableChange> change;
    if (update.name) {
        auto begun = TRY(query::TableChange::begin(conn));
        change.emplace(std::move(begun));
    }
    return forgetting(
        conn, in_transaction(conn, [&]() -> Result<TableInfo> {
            auto info = TRY(info_of(conn, table));
            std::string current = info.name;
            if (update.name) {
                std::string wanted(unicode::trim(*update.name));
                if (wanted != current) {
                    if (!names::equal_ignore_ascii_case(wanted, current)) {
                        auto checked = TRY(table_names::validate_new_table_name(conn, wanted));
                        wanted = std::move(checked);
                    }
                    auto renamed =
                        conn.execute(text::format("ALTER TABLE {} RENAME TO {}",
                                                  TableRef::main(current).sql(), names::quote_ident(wanted)));
                    query::forget_columns(*conn.database());
                    if (!renamed) {
                        return fail(text::format("Cannot rename '{}': {}", current, engine(renamed.error())));
                    }
                    TRY(run(conn, text::format("UPDATE {} SET name = ? WHERE lower(name) = lower(?)", meta),
                            wanted, current));
                    current = std::move(wanted);
                }
            }
            if (update.description) {
                TRY(run(conn,
                        text::format("UPDATE {} SET description = ? WHERE lower(name) = lower(?)", meta),
                        trimmed_or_none(update.description), current));
            }
            if (update.tags) {
                std::vector<std::string> kept;
                for (const auto& tag : *update.tags) {
                    std::string trimmed(unicode::trim(tag));
                    const bool repeated = std::any_of(kept.begin(), kept.end(), [&](const std::string& k) {
                        return names::equal_ignore_ascii_case(k, trimmed);
                    });
                    if (!trimmed.empty() && !repeated) {
                        kept.push_back(std::move(trimmed));
                    }
                }
                const std::string encoded = string_list::to_json_text(kept);
                TRY(run(conn, text::format("UPDATE {} SET tags = ? WHERE lower(name) = lower(?)", meta),
                        encoded, current));
            }
            TRY(run(conn, text::format("UPDATE {} SET updated_at = ? WHERE lower(name) = lower(?)", meta),
                    static_cast<std::int64_t>(names::now_ms()), current));
            return info_of(conn, current);
        }));
}

Result<> delete_table(db::Connection& conn, std::string_view table) {
    TRY(ensure(conn));
    auto change = TRY(query::TableChange::begin(conn));
    return forgetting(
        conn, in_transaction(conn, [&]() -> Result<> {
            auto info = TRY(info_of(conn, table));
            if (auto dropped = conn.execute(text::format("DROP TABLE {}", TableRef::main(info.name).sql()));
                !dropped) {
                return fail(text::format("Cannot delete '{}': {}", info.name, engine(dropped.error())));
            }
            TRY(run(conn, text::format("DELETE FROM {} WHERE lower(name) = lower(?)", meta_table()),
                    info.name));
            return {};
        }));
}

} // namespace catalog
