#include "analytics/run/results.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "base/names.hpp"
#include "base/text.hpp"
#include "store/catalog.hpp"

namespace analytics::results {
namespace {

constexpr std::string_view results_schema = "_results";
constexpr std::string_view meta_schema = "_meta";
constexpr std::int64_t kept_results = 30;
constexpr std::uint64_t history_cap = 1000;

std::string meta() { return names::quote_ident(meta_schema); }

std::unexpected<Error> engine(const Error& error) { return fail(table_names::engine_text(error)); }

// "r_" and at least one ASCII digit, nothing else.
bool is_result_id(std::string_view id) {
    return id.size() > 2 && id.starts_with("r_") &&
           std::all_of(id.begin() + 2, id.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<std::int64_t> result_number(std::string_view id) {
    std::int64_t value = 0;
    const auto digits = id.substr(2);
    const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc() || ptr != digits.data() + digits.size()) {
        return std::nullopt;
    }
    return value;
}

// The view that stands for the result "r_<n>" while it is kept as a query.
std::string kept_name(std::string_view id) {
    return std::string(query::kept_result_prefix) + std::string(id.substr(2));
}

// Names of the views of `_results` that stand for kept results.
Result<std::vector<std::string>> kept_views(db::Connection& conn) {
    auto rows = conn.query("SELECT view_name FROM duckdb_views() WHERE schema_name = '_results' AND "
                           "database_name = current_database()");
    if (!rows) {
        return engine(rows.error());
    }
    auto names = query::collect_strings(*rows);
    if (!names) {
        return engine(names.error());
    }
    std::vector<std::string> out;
    for (auto& name : *names) {
        const std::string_view digits = std::string_view(name).substr(std::min(name.size(), std::size_t{2}));
        if (name.starts_with(query::kept_result_prefix) && !digits.empty() &&
            std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            out.push_back(std::move(name));
        }
    }
    return out;
}

Result<std::int64_t> single_number(db::Connection& conn, const std::string& sql) {
    auto rows = conn.query(sql);
    if (!rows) {
        return engine(rows.error());
    }
    return rows->int64(0, 0).value_or(0);
}

// Every text column of a bookkeeping row must hold a value; the engine's own rows always do.
Result<std::string> text_cell(const db::QueryResult& rows, std::uint64_t col, std::uint64_t row) {
    auto value = rows.text(col, row);
    if (!value) {
        return fail(text::format("Column '{}' of a bookkeeping row is NULL", rows.column_name(col)));
    }
    return std::move(*value);
}

// The last number handed out per (database file, counter) since start-up.
struct Reserved {
    std::mutex mutex;
    std::map<std::pair<std::string, std::string>, std::int64_t> last;
};

Reserved& reserved() {
    static Reserved instance;
    return instance;
}

// Per engine: whether the bookkeeping tables stand, and the highest numbers the file held when this
// process first looked. Every later number is handed out by `reserve` within this process, so the
// file need not be read again; an engine without a file keeps nothing and reads every time.
struct Bookkeeping {
    std::atomic<bool> ready{false};
    // Whether the results list has its group column: a read-only folder last written by an older
    // version lists its results without one.
    std::atomic<bool> group_column{false};
    std::mutex mutex;
    std::optional<std::int64_t> result_floor;
    std::optional<std::int64_t> log_floor;
};

std::shared_ptr<Bookkeeping> bookkeeping(db::Connection& conn) {
    return conn.database()->memo<Bookkeeping>("results.bookkeeping");
}

// The floor of one counter: read from the file at most once per engine.
Result<std::int64_t> floor_of(db::Connection& conn, std::optional<std::int64_t> Bookkeeping::*slot,
                              const std::function<Result<std::int64_t>()>& read) {
    const auto kept = bookkeeping(conn);
    const bool in_file = !conn.database()->path().empty();
    if (in_file) {
        const std::lock_guard lock(kept->mutex);
        if ((*kept).*slot) {
            return *((*kept).*slot);
        }
    }
    auto value = read();
    if (value && in_file) {
        const std::lock_guard lock(kept->mutex);
        (*kept).*slot = std::max(((*kept).*slot).value_or(0), *value);
    }
    return value;
}

// Bookkeeping writes (command-log rows, result registrations) held back until the reply of their run
// has gone out; every reader of the log or the result list waits for them, so a reader never misses a
// row of a run that has answered.
struct Held {
    std::mutex mutex;
    std::condition_variable written;
    std::map<std::string, int, std::less<>> pending; // by database path
};

Held& held() {
    static Held instance;
    return instance;
}

thread_local std::vector<std::function<void()>>* held_writes = nullptr;

// Waits (a bounded while) until no held row of this database is still unwritten.
void await_held(db::Connection& conn) {
    Held& rows = held();
    std::unique_lock lock(rows.mutex);
    rows.written.wait_for(lock, std::chrono::seconds(10), [&] {
        const auto it = rows.pending.find(conn.database()->path());
        return it == rows.pending.end() || it->second == 0;
    });
}

Result<> drop_result(db::Connection& conn, std::string_view id);

// Runs `write` now, or inside a `HeldWrites` scope queues it for after the reply; its outcome is then
// not answered to anyone, as with any write a reply does not wait for.
Result<> write_or_hold(db::Connection& conn, std::function<Result<>(db::Connection&)> write) {
    if (held_writes == nullptr) {
        return write(conn);
    }
    const std::string path = conn.database()->path();
    {
        const std::lock_guard lock(held().mutex);
        ++held().pending[path];
    }
    held_writes->push_back([conn, path, write = std::move(write)]() mutable {
        (void)write(conn);
        Held& rows = held();
        {
            const std::lock_guard lock(rows.mutex);
            --rows.pending[path];
        }
        rows.written.notify_all();
    });
    return {};
}

} // namespace

void to_json(nlohmann::ordered_json& out, const ResultInfo& info) {
    out =
        nlohmann::ordered_json{{"table", info.table},
                               {"label", info.label},
                               {"command", info.command},
                               {"source", info.source},
                               {"row_count", info.row_count},
                               {"created_at", info.created_at},
                               {"group_column", info.group_column ? nlohmann::ordered_json(*info.group_column)
                                                                  : nlohmann::ordered_json()}};
}

void to_json(nlohmann::ordered_json& out, const LogEntry& entry) {
    out = nlohmann::ordered_json{{"id", entry.id},           {"at", entry.at},
                                 {"command", entry.command}, {"input", entry.input},
                                 {"ok", entry.ok},           {"output", entry.output},
                                 {"row_count", nullptr},     {"duration_ms", entry.duration_ms},
                                 {"sql", entry.sql}};
    if (entry.row_count) {
        out["row_count"] = *entry.row_count;
    }
    if (entry.labels) {
        auto labels = nlohmann::ordered_json::parse(*entry.labels, nullptr, false);
        if (labels.is_object()) {
            out["labels"] = std::move(labels);
        }
    }
}

Result<> ensure(db::Connection& conn) {
    const auto kept = bookkeeping(conn);
    if (kept->ready.load()) {
        return {};
    }
    // A read-only folder keeps no session results and no command log: commands still read it.
    if (conn.database()->read_only()) {
        auto found =
            conn.query("SELECT count(*) FROM duckdb_columns() WHERE database_name = current_database() "
                       "AND schema_name = '_meta' AND table_name = 'results' AND column_name = "
                       "'group_column'");
        kept->group_column.store(found && found->int64(0, 0).value_or(0) > 0);
        kept->ready.store(true);
        return {};
    }
    const std::string results = names::quote_ident(results_schema);
    const std::string m = meta();
    const std::string batch =
        text::format("CREATE SCHEMA IF NOT EXISTS {}; CREATE SCHEMA IF NOT EXISTS {}; "
                     "CREATE TABLE IF NOT EXISTS {}.results (id VARCHAR PRIMARY KEY, seq BIGINT, label "
                     "VARCHAR, command VARCHAR,"
                     "source VARCHAR, row_count BIGINT, created_at TIMESTAMP DEFAULT current_timestamp);"
                     "CREATE TABLE IF NOT EXISTS {}.command_log (id BIGINT, logged_at TIMESTAMP DEFAULT "
                     "current_timestamp, "
                     "command VARCHAR, input VARCHAR,ok BOOLEAN, output VARCHAR, row_count BIGINT, "
                     "duration_ms BIGINT, sql "
                     "VARCHAR);"
                     // Logs written before the variables' labels were kept gain the column empty.
                     "ALTER TABLE {}.command_log ADD COLUMN IF NOT EXISTS labels VARCHAR;"
                     "ALTER TABLE {}.results ADD COLUMN IF NOT EXISTS group_column VARCHAR;",
                     results, m, m, m, m, m);
    if (auto done = db::retry_on_conflict([&] { return conn.execute(batch); }); !done) {
        return engine(done.error());
    }
    kept->group_column.store(true);
    kept->ready.store(true);
    return {};
}

Result<std::int64_t> reserve(db::Connection& conn, std::string_view counter, std::int64_t floor) {
    // The file the engine was opened on, as the engine's catalogue reports it for the current
    // database; kept by the connection, so no statement is needed.
    const std::string& path = conn.database()->path();
    if (path.empty()) {
        return floor + 1;
    }
    Reserved& numbers = reserved();
    const std::lock_guard lock(numbers.mutex);
    std::int64_t& last = numbers.last[{path, std::string(counter)}];
    last = std::max(last, floor) + 1;
    return last;
}

Result<std::vector<std::string>> result_tables(db::Connection& conn) {
    // The engine's own table list: the information schema's view over it costs several times more.
    auto statement = conn.prepare("SELECT table_name FROM duckdb_tables() WHERE schema_name = ? AND "
                                  "database_name = current_database()");
    if (!statement) {
        return engine(statement.error());
    }
    if (auto bound = statement->bind(1, results_schema); !bound) {
        return engine(bound.error());
    }
    auto names = query::collect_strings(*statement);
    if (!names) {
        return engine(names.error());
    }
    std::vector<std::string> out;
    for (auto& name : *names) {
        if (is_result_id(name)) {
            out.push_back(std::move(name));
        }
    }
    return out;
}

Result<std::pair<TableRef, std::int64_t>> next_result(db::Connection& conn) {
    // The file is read once per opened engine: what an earlier launch left (listed results and result
    // tables without a row alike) counts from then on, and every result this process makes is
    // numbered here, so `reserve` keeps every later number above them.
    auto floor = TRY(floor_of(conn, &Bookkeeping::result_floor, [&]() -> Result<std::int64_t> {
        auto listed =
            TRY(single_number(conn, text::format("SELECT coalesce(max(seq), 0) FROM {}.results", meta())));
        auto tables = TRY(result_tables(conn));
        std::int64_t existing = 0;
        for (const auto& name : tables) {
            existing = std::max(existing, result_number(name).value_or(0));
        }
        // The command history outlives the results it names: a new result must never take the name
        // of one that an entry of the history shows.
        auto named = TRY(single_number(
            conn, text::format("SELECT coalesce(max(TRY_CAST(n AS BIGINT)), 0) FROM (SELECT "
                               "unnest(regexp_extract_all(concat_ws(' ', command, input, output), "
                               "'_results\\.r_([0-9]+)', 1)) AS n FROM {}.command_log)",
                               meta())));
        return std::max({listed, existing, named});
    }));
    auto number = TRY(reserve(conn, "results", floor));
    return std::pair{TableRef::result("r_" + std::to_string(number)), number};
}

Result<> register_result(db::Connection& conn, const TableRef& table, std::int64_t number,
                         std::string_view label, std::string_view command, std::string_view source,
                         std::int64_t row_count, const std::optional<std::string>& group_column) {
    return write_or_hold(
        conn,
        [id = table.name, number, label = std::string(label), command = std::string(command),
         source = std::string(source), row_count, group_column](db::Connection& conn) -> Result<> {
            auto inserted = conn.query_params(
                text::format("INSERT INTO {}.results (id, seq, label, command, source, row_count, "
                             "group_column) VALUES (?, ?, ?, ?, ?, ?, ?)",
                             meta()),
                id, number, label, command, source, row_count, group_column);
            if (!inserted) {
                return engine(inserted.error());
            }
            auto older = conn.query(
                text::format("SELECT id FROM {}.results ORDER BY seq DESC OFFSET {}", meta(), kept_results));
            if (!older) {
                return engine(older.error());
            }
            auto ids = query::collect_strings(*older);
            if (!ids) {
                return engine(ids.error());
            }
            for (const auto& older_id : *ids) {
                TRY(drop_result(conn, older_id));
            }
            return {};
        });
}

Result<> clear_session(db::Connection& conn) {
    if (conn.database()->read_only()) {
        return {};
    }
    auto tables = TRY(result_tables(conn));
    for (const auto& name : tables) {
        if (auto dropped = conn.execute("DROP TABLE IF EXISTS " + TableRef::result(name).sql()); !dropped) {
            return engine(dropped.error());
        }
    }
    // Results an earlier run kept as queries go too: they read the tables as they are now, not as
    // they were when the result was made.
    auto views = TRY(kept_views(conn));
    for (const auto& name : views) {
        if (auto dropped = conn.execute("DROP VIEW IF EXISTS " + TableRef::result(name).sql()); !dropped) {
            return engine(dropped.error());
        }
    }
    if (auto emptied = conn.execute(text::format("DELETE FROM {}.results", meta())); !emptied) {
        return engine(emptied.error());
    }
    return {};
}

Result<std::vector<ResultInfo>> list(db::Connection& conn) {
    await_held(conn);
    const bool grouped = bookkeeping(conn)->group_column.load();
    auto rows =
        conn.query(text::format("SELECT id, label, command, source, row_count, CAST(created_at AS VARCHAR), "
                                "{} FROM {}.results ORDER BY seq DESC",
                                grouped ? "group_column" : "NULL::VARCHAR", meta()));
    if (!rows) {
        return engine(rows.error());
    }
    std::vector<ResultInfo> out;
    for (std::uint64_t r = 0; r < rows->row_count(); ++r) {
        ResultInfo info;
        std::string* texts[] = {nullptr, &info.label, &info.command, &info.source};
        auto id = TRY(text_cell(*rows, 0, r));
        info.table = TableRef::result(id).id();
        for (std::uint64_t c = 1; c < 4; ++c) {
            auto cell = TRY(text_cell(*rows, c, r));
            *texts[c] = std::move(cell);
        }
        info.row_count = static_cast<std::uint64_t>(std::max<std::int64_t>(rows->int64(4, r).value_or(0), 0));
        info.created_at = rows->text(5, r).value_or("");
        info.group_column = rows->text(6, r);
        out.push_back(std::move(info));
    }
    return out;
}

Result<> delete_result(db::Connection& conn, std::string_view id) {
    if (!is_result_id(id)) {
        return fail(text::format("Invalid result id '{}'", id));
    }
    // A registration still to be written would list the result again after it is gone.
    await_held(conn);
    return drop_result(conn, id);
}

namespace {

Result<> drop_result(db::Connection& conn, std::string_view id) {
    const std::string drop = text::format("DROP TABLE IF EXISTS {}; DROP VIEW IF EXISTS {}",
                                          TableRef::result(id).sql(), TableRef::result(kept_name(id)).sql());
    if (auto dropped = db::retry_on_conflict([&] { return conn.execute(drop); }); !dropped) {
        return engine(dropped.error());
    }
    const std::string remove = text::format("DELETE FROM {}.results WHERE id = ?", meta());
    auto removed = db::retry_on_conflict([&]() -> Result<> {
        TRY(conn.query_params(remove, id));
        return {};
    });
    if (!removed) {
        return engine(removed.error());
    }
    return {};
}

} // namespace

Result<TableMeta> save_as_table(db::Connection& conn, std::string_view reference, std::string_view name,
                                const CatalogRecord& record) {
    const TableRef source = TableRef::parse(reference);
    if (!source.is_result()) {
        return fail(text::format("'{}' is not a session result", reference));
    }
    TRY(query::columns(conn, source.schema + "." + source.name));
    auto trimmed = TRY(table_names::validate_new_table_name(conn, name));
    TRY(catalog::write_with_record(conn, trimmed, record, [&]() -> Result<> {
        if (auto made = conn.execute(text::format("CREATE TABLE {} AS SELECT * FROM {} ORDER BY rowid",
                                                  TableRef::main(trimmed).sql(), source.sql()));
            !made) {
            return engine(made.error());
        }
        return {};
    }));
    return query::table_meta(conn, trimmed);
}

Result<std::vector<LogEntry>> history(db::Connection& conn, std::uint64_t limit) {
    await_held(conn);
    auto rows = conn.query(
        text::format("SELECT id, CAST(logged_at AS VARCHAR), command, input, ok, output, "
                     "row_count, duration_ms, sql, labels FROM {}.command_log ORDER BY id DESC LIMIT {}",
                     meta(), std::min(limit, history_cap)));
    if (!rows) {
        return engine(rows.error());
    }
    std::vector<LogEntry> out;
    for (std::uint64_t r = 0; r < rows->row_count(); ++r) {
        LogEntry entry;
        entry.id = rows->int64(0, r).value_or(0);
        std::string* texts[] = {&entry.at, &entry.command, &entry.input, nullptr, &entry.output};
        for (std::uint64_t c = 1; c < 6; ++c) {
            if (c == 4) {
                continue;
            }
            auto cell = TRY(text_cell(*rows, c, r));
            *texts[c - 1] = std::move(cell);
        }
        entry.ok = rows->boolean(4, r).value_or(false);
        entry.row_count = rows->int64(6, r);
        entry.duration_ms = rows->int64(7, r).value_or(0);
        auto sql = TRY(text_cell(*rows, 8, r));
        entry.sql = std::move(sql);
        entry.labels = rows->text(9, r);
        out.push_back(std::move(entry));
    }
    return out;
}

namespace {

Result<> write_log(db::Connection& conn, std::int64_t id, const LogRecord& record) {
    auto inserted = conn.query_params(
        text::format("INSERT INTO {}.command_log (id, command, input, ok, output, "
                     "row_count, duration_ms, sql, labels) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
                     meta()),
        id, record.command, record.input, record.ok, record.output, record.row_count, record.duration_ms,
        record.sql, record.labels.empty() ? std::nullopt : std::optional<std::string_view>(record.labels));
    if (!inserted) {
        return engine(inserted.error());
    }
    return {};
}

} // namespace

Result<std::int64_t> log(db::Connection& conn, const LogRecord& record) {
    if (conn.database()->read_only()) {
        return 0;
    }
    auto highest = TRY(floor_of(conn, &Bookkeeping::log_floor, [&] {
        return single_number(conn, text::format("SELECT coalesce(max(id), 0) FROM {}.command_log", meta()));
    }));
    auto id = TRY(reserve(conn, "command_log", highest));
    // A failed write after the reply leaves a gap in the ids, as any unused number does.
    TRY(write_or_hold(
        conn,
        [id = id,
         owned = std::array<std::string, 5>{std::string(record.command), std::string(record.input),
                                            std::string(record.output), std::string(record.sql),
                                            std::string(record.labels)},
         ok = record.ok, row_count = record.row_count, duration = record.duration_ms](db::Connection& conn) {
            return write_log(
                conn, id,
                LogRecord{owned[0], owned[1], ok, owned[2], row_count, duration, owned[3], owned[4]});
        }));
    return id;
}

HeldWrites::HeldWrites() : previous_(held_writes) { held_writes = &writes_; }

HeldWrites::~HeldWrites() {
    if (!released_) {
        held_writes = previous_;
    }
    write();
}

std::function<void()> HeldWrites::release() {
    if (!released_) {
        held_writes = previous_;
        released_ = true;
    }
    return [writes = std::exchange(writes_, {})]() mutable {
        for (auto& write : writes) {
            write();
        }
    };
}

void HeldWrites::write() {
    for (auto& w : std::exchange(writes_, {})) {
        w();
    }
}

} // namespace analytics::results
