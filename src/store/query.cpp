/*
 * Answers metadata questions about a folder's database and manages session results that are kept
 * as views until someone needs their rows. Column lookups go through a per-engine memo, and a
 * lookup that finds no table for a result tries to turn its view into one and then looks again. A
 * gate per database file coordinates this: TableChange holds it exclusively and stores the kept
 * results first, while keep_result takes it shared and gives up if it cannot. Code that changes
 * tables must hold a TableChange and call forget_columns afterwards.
 */
#include "store/query.hpp"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>

#include "base/names.hpp"
#include "base/text.hpp"

namespace {

constexpr std::string_view result_prefix = "_results.";

// Accepts "_results.r_12" but not "_results.r_" or "_results.p_12". Text that is refused is read
// by TableRef::parse as the name of a table in "main".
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
    // Guards both fields below. It is not held while the engine is queried, which is why the
    // generation is needed.
    std::mutex mutex;
    std::uint64_t generation = 0;
    std::map<std::string, std::vector<ColumnInfo>, std::less<>> tables;
};

std::shared_ptr<ColumnMemo> column_memo(db::Database& database) {
    return database.memo<ColumnMemo>("query.columns");
}

// Per folder database: tables changing exclude keeping results as queries, and one result at a time
// is stored. Kept by file path, so that it outlives an engine closed while idle.
struct ResultGate {
    // Held exclusively by a table change and shared by runs that keep a result, so several results
    // can be kept at once but none during a change.
    std::shared_mutex changes;
    std::mutex storing;
};

// A database without a path has nothing to be shared by, so its gate lives with the engine. The
// others sit in a static map from which nothing is erased, so an engine reopened on the same path
// gets the same gate.
std::shared_ptr<ResultGate> result_gate(db::Database& database) {
    if (database.path().empty()) {
        return database.memo<ResultGate>("query.result_gate");
    }
    static std::mutex mutex;
    static std::map<std::string, std::shared_ptr<ResultGate>, std::less<>> gates;
    const std::lock_guard lock(mutex);
    auto& gate = gates[database.path()];
    if (!gate) {
        gate = std::make_shared<ResultGate>();
    }
    return gate;
}

// The gates this thread holds for a table change.
thread_local std::vector<const ResultGate*> changing;

// Must be asked before touching the gate's shared mutex: locking a std::shared_mutex that the same
// thread already owns is undefined behaviour.
bool changing_here(const ResultGate* gate) {
    return std::find(changing.begin(), changing.end(), gate) != changing.end();
}

// Empty text is not a number here, so "r_" with nothing after it is refused by the callers.
bool is_digits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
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

// The columns are written as an array of objects through the ColumnInfo overload above.
void to_json(nlohmann::ordered_json& j, const TableMeta& meta) {
    j = nlohmann::ordered_json::object();
    j["table"] = meta.table;
    j["row_count"] = meta.row_count;
    j["columns"] = meta.columns;
}

namespace query {

// The type is tested once for the column, but the failure is raised per row, so a result with no
// rows gives an empty list whatever its column type.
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
    auto rows = TRY(statement.execute());
    return collect_strings(rows);
}

Result<std::vector<std::string>> list_tables(db::Connection& conn) {
    // An attached database (the staging file during a commit) has a "main" schema too.
    auto statement = TRY(conn.prepare("SELECT table_name FROM information_schema.tables\n"
                                      "WHERE table_schema = 'main' AND table_catalog = current_database()\n"
                                      "ORDER BY lower(table_name)"));
    return collect_strings(statement);
}

// Looks in the memo, then asks the engine, and as a last step stores a kept result and starts
// over.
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
        // Remembered before the engine is asked. If this reads 4 and forget_columns raises it to 5
        // during the query, the list is still returned but not put in the memo.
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
    auto described = TRY(columns_of(conn, ref));
    std::vector<ColumnInfo> out = std::move(described);
    if (out.empty()) {
        // A result kept as a query is stored now: whoever asks for its columns reads its rows next.
        if (ref.is_result() && !conn.database()->read_only()) {
            auto stored = TRY(store_kept_result(conn, ref.name));
            if (stored) {
                // Runs again only when a table was really created. The view is gone by then, so
                // the repeated call cannot store it a second time.
                return columns(conn, table);
            }
        }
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

// duckdb_columns() describes views as well as tables, which lets kept_query use this for a kept
// result. An unknown name is no error: it gives an empty list, and callers decide what that means.
Result<std::vector<ColumnInfo>> columns_of(db::Connection& conn, const TableRef& ref) {
    auto rows = TRY(
        conn.query_params("SELECT column_name, data_type FROM duckdb_columns()\n"
                          "WHERE schema_name = ? AND table_name = ? AND database_name = current_database()\n"
                          "ORDER BY column_index",
                          ref.schema, ref.name));
    std::vector<ColumnInfo> out;
    out.reserve(rows.row_count());
    for (std::uint64_t row = 0; row < rows.row_count(); ++row) {
        auto name = rows.text(0, row);
        auto type = rows.text(1, row);
        if (!name || !type) {
            return fail("Invalid column description: a column name or type is NULL");
        }
        out.push_back(ColumnInfo{std::move(*name), std::move(*type)});
    }
    return out;
}

// Clearing drops the known lists; raising the generation also turns away lists that other threads
// are reading at this moment.
void forget_columns(db::Database& database) {
    const auto memo = column_memo(database);
    const std::lock_guard lock(memo->mutex);
    memo->tables.clear();
    ++memo->generation;
}

struct TableChange::Held {
    std::shared_ptr<ResultGate> gate;
    Held() = default;
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    // Runs when the last owner lets go. It must happen on the thread that began the change,
    // because the list of held gates is per thread and a shared_mutex has to be unlocked by the
    // thread that locked it.
    ~Held() {
        if (!gate) {
            return;
        }
        if (const auto it = std::find(changing.begin(), changing.end(), gate.get()); it != changing.end()) {
            changing.erase(it);
        }
        gate->changes.unlock();
    }
};

Result<TableChange> TableChange::begin(db::Connection& conn) {
    auto gate = result_gate(*conn.database());
    // The outer change already holds the gate and has stored the results. The empty object
    // releases nothing when destroyed, so the gate stays locked until the outer one ends.
    if (changing_here(gate.get())) {
        return TableChange(nullptr);
    }
    gate->changes.lock();
    changing.push_back(gate.get());
    auto held = std::make_shared<Held>();
    held->gate = std::move(gate);
    TableChange change(std::move(held));
    // Comes after the lock, so no new result can be kept behind the sweep. If storing fails, the
    // return destroys `change`, which releases the gate.
    TRY(store_kept_results(conn));
    return change;
}

// Moving leaves the source without its Held, so the gate is released once, by the object that ends
// up owning it.
TableChange::TableChange(TableChange&&) noexcept = default;
TableChange::~TableChange() = default;

Result<bool> keep_result(db::Connection& conn, const std::function<Result<>()>& keep) {
    if (conn.database()->read_only()) {
        return false;
    }
    const auto gate = result_gate(*conn.database());
    // Never waits: if a change is running, the answer is false and the caller stores the result.
    // The check for this thread's own change comes first because trying a mutex one already owns
    // is undefined.
    if (changing_here(gate.get()) || !gate->changes.try_lock_shared()) {
        return false;
    }
    // The try above already took the shared lock; adopting it only makes sure it is released, also
    // when `keep` fails.
    const std::shared_lock lock(gate->changes, std::adopt_lock);
    TRY(keep());
    return true;
}

Result<std::optional<KeptQuery>> kept_query(db::Connection& conn, std::string_view name) {
    if (!name.starts_with("r_") || !is_digits(name.substr(2))) {
        return std::optional<KeptQuery>();
    }
    // "r_12" is looked up as the view "p_12".
    KeptQuery kept{TableRef::result(std::string(kept_result_prefix) + std::string(name.substr(2))), {}, 0};
    auto comment = TRY(conn.query_params("SELECT comment FROM duckdb_views()\n"
                                         "WHERE schema_name = '_results' AND view_name = ? AND "
                                         "database_name = current_database()",
                                         kept.view.name));
    const auto count = comment.row_count() > 0 ? comment.text(0, 0) : std::nullopt;
    // Eighteen digits fit in 64 bits, so the conversion below cannot overflow or throw. A missing
    // or non-numeric comment means the result is not treated as kept.
    if (!count || !is_digits(*count) || count->size() > 18) {
        return std::optional<KeptQuery>();
    }
    kept.row_count = std::stoull(*count);
    auto columns = TRY(columns_of(conn, kept.view));
    // The view can vanish between the two queries when another connection stores the result.
    if (columns.empty()) {
        return std::optional<KeptQuery>();
    }
    kept.columns = std::move(columns);
    return std::optional<KeptQuery>(std::move(kept));
}

// Of two callers asking for the same result, the second waits on the storing lock, then finds no
// view and answers false.
Result<bool> store_kept_result(db::Connection& conn, std::string_view name) {
    if (!name.starts_with("r_") || !is_digits(name.substr(2))) {
        return false;
    }
    const std::string view = std::string(kept_result_prefix) + std::string(name.substr(2));
    const auto gate = result_gate(*conn.database());
    const std::lock_guard lock(gate->storing);
    auto found = TRY(conn.query_params("SELECT count(*) FROM duckdb_views()\n"
                                       "WHERE schema_name = '_results' AND view_name = ? AND "
                                       "database_name = current_database()",
                                       view));
    if (found.int64(0, 0).value_or(0) == 0) {
        return false;
    }
    const TableRef stored = TableRef::result(name);
    const TableRef kept = TableRef::result(view);
    // The table takes the view's rows in the order the view delivers them, and replaces the view in
    // one commit, so a reader finds one or the other and never both.
    const std::string sql =
        text::format("BEGIN TRANSACTION; CREATE TABLE {} AS SELECT * FROM {}; DROP VIEW {}; "
                     "COMMIT",
                     stored.sql(), kept.sql(), kept.sql());
    TRY(db::retry_on_conflict([&]() -> Result<> {
        auto ran = conn.execute(sql);
        // The failed script may leave its transaction open, and the next attempt's BEGIN would
        // then fail, so it is rolled back before a retry.
        if (!ran) {
            (void)conn.execute("ROLLBACK");
        }
        return ran;
    }));
    return true;
}

Result<> store_kept_results(db::Connection& conn) {
    if (conn.database()->read_only()) {
        return {};
    }
    auto views = TRY(conn.query("SELECT view_name FROM duckdb_views()\n"
                                "WHERE schema_name = '_results' AND database_name = current_database()"));
    // The names are copied out first, since storing a result drops its view from the catalog being
    // listed.
    auto names = TRY(collect_strings(views));
    for (const auto& view : names) {
        const std::string_view digits = std::string_view(view).substr(kept_result_prefix.size());
        // Views in the schema that are not "p_" plus digits are no kept results and are left
        // alone.
        if (!view.starts_with(kept_result_prefix) || !is_digits(digits)) {
            continue;
        }
        TRY(store_kept_result(conn, "r_" + std::string(digits)));
    }
    return {};
}

// Does not store a kept result itself; for "_results.r_12" it counts the table, which exists only
// after storing.
Result<std::uint64_t> row_count(db::Connection& conn, std::string_view table) {
    auto rows = TRY(conn.query(text::format("SELECT count(*) FROM {}", TableRef::parse(table).sql())));
    const auto count = rows.row_count() > 0 ? rows.int64(0, 0) : std::nullopt;
    if (!count || *count < 0) {
        return fail("Invalid row count");
    }
    return static_cast<std::uint64_t>(*count);
}

Result<TableMeta> table_meta(db::Connection& conn, std::string_view table) {
    // The order matters: asking for the columns stores a kept result as a table, and the count
    // then reads that table.
    auto cols = TRY(columns(conn, table));
    auto count = TRY(row_count(conn, table));
    return TableMeta{std::string(table), count, std::move(cols)};
}

} // namespace query
