/*
 * Wraps the DuckDB C API in owning C++ types that report failures as Result values. Database::open
 * configures the engine and registers the functions; connect then hands out connections, whose
 * handle keeps the database alive, and a prepared statement in turn keeps its connection's handle.
 * Queries come back either fully loaded, as chunks with a row index, or as a stream fetched chunk
 * by chunk. A cancel flag on the connection handle is shared by the interrupt handles and the
 * statements, so a cancel sent between two statements stops the next one.
 */
#include "db/database.hpp"

#include "db/engine_functions.hpp"

#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <regex>
#include <thread>

namespace db {

namespace {

// The C API takes statement text as a C string; a NUL inside would silently cut the statement.
Result<std::string> sql_text(std::string_view sql) {
    if (sql.find('\0') != std::string_view::npos) {
        return fail("invalid SQL text: it contains a NUL character");
    }
    return std::string(sql);
}

// The engine refuses a write to a database opened read-only in its own terms (statement types,
// attach modes); the user is told what it means.
std::string in_user_terms(std::string message) {
    // Recognised by the wording of the engine's message; all other messages pass through
    // unchanged.
    if (message.find("read-only mode") != std::string::npos) {
        return "This folder is read-only (its database cannot be written here): it can be browsed, but "
               "nothing in it can be changed";
    }
    return message;
}

// The engine's own words for an interrupted statement.
constexpr const char* interrupted_text = "INTERRUPT Error: Interrupted!";

// A statement about to start on a connection with a cancel pending fails at once, taking the cancel.
bool take_pending_cancel(const std::shared_ptr<ConnectionHandle>& handle) {
    // The exchange reads and clears in one atomic step, so one cancel fails one statement. A null
    // handle counts as having no cancel.
    return handle && handle->cancel_pending.exchange(false);
}

// The statement that ran has seen any interrupt sent while it ran.
void statement_ended(const std::shared_ptr<ConnectionHandle>& handle) {
    if (handle) {
        // Left set, a cancel that already interrupted this statement would also fail the next one.
        handle->cancel_pending.store(false);
    }
}

std::string take_error(duckdb_result& result) {
    const char* msg = duckdb_result_error(&result);
    // The message lives inside the result, so it is copied before the result is destroyed. A
    // failed result needs destroying too, which makes this the last use of it by the caller.
    std::string out = msg ? msg : "unknown database error";
    duckdb_destroy_result(&result);
    return in_user_terms(std::move(out));
}

std::string gib_text(double bytes) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.1fGiB", bytes / (1024.0 * 1024.0 * 1024.0));
    return buffer;
}

// A size the engine reads: digits, an optional fraction and an optional unit.
bool is_size_text(std::string_view text) {
    // Accepts "500", "4GB" and "1.5 GiB" in either case, but not "80%" or "-1". Being static, the
    // pattern is compiled once.
    static const std::regex size(R"(\s*[0-9]+(\.[0-9]+)?\s*([KMGT]i?B|B|bytes)?\s*)", std::regex::icase);
    return std::regex_match(text.begin(), text.end(), size);
}

std::string chosen(const char* variable, std::string fallback) {
    const char* value = std::getenv(variable);
    // An unset or malformed variable falls back silently, so a typing error cannot make the engine
    // reject its configuration value.
    return value != nullptr && is_size_text(value) ? std::string(value) : std::move(fallback);
}

} // namespace

// Takes half the physical memory and half the free disk, unless the environment variables name
// other sizes. With 16 GiB of memory and 100 GiB free this gives "8.0GiB" and "50.0GiB"; the 1 GiB
// floor applies to the computed disk limit, not to an override.
ResourceLimits resource_limits(const std::string& spill_dir) {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long page_size = ::sysconf(_SC_PAGE_SIZE);
    // sysconf returns -1 when it cannot tell; 8 GiB is then assumed.
    const double memory =
        pages > 0 && page_size > 0 ? static_cast<double>(pages) * page_size : 8.0 * (1 << 30);
    struct statvfs disk {};
    // f_bavail counts the blocks open to unprivileged users, in units of f_frsize. If the call
    // fails, the free space counts as 0 and the floor below decides.
    const double free_disk = ::statvfs(spill_dir.c_str(), &disk) == 0
                                 ? static_cast<double>(disk.f_bavail) * static_cast<double>(disk.f_frsize)
                                 : 0.0;
    // Never below a working minimum, so a nearly full disk still lets small statements spill.
    const double temp = std::max(free_disk / 2, 1024.0 * 1024.0 * 1024.0);
    return {chosen("QUARN_MEMORY_LIMIT", gib_text(memory / 2)), chosen("QUARN_TEMP_LIMIT", gib_text(temp))};
}

// ---------------------------------------------------------------------------------------------

Result<std::shared_ptr<Database>> Database::open(const std::string& path, Options options) {
    // The path is passed on as a C string, so a NUL would cut it and open a different file.
    if (path.find('\0') != std::string::npos) {
        return fail("invalid database path: it contains a NUL character");
    }
    duckdb_config config = nullptr;
    if (duckdb_create_config(&config) == DuckDBError) {
        return fail("could not create the database configuration");
    }
    // The application never downloads engine code.
    duckdb_set_config(config, "autoinstall_known_extensions", "false");
    duckdb_set_config(config, "autoload_known_extensions", "false");
    if (options.read_only) {
        duckdb_set_config(config, "access_mode", "READ_ONLY");
    }
    // One statement must not take the whole machine: past these the statement fails with the
    // engine's message and everything else goes on. The engine spills beside the file.
    const std::string spill_dir =
        path.empty() ? std::string(".") : std::filesystem::absolute(path).parent_path().string();
    const ResourceLimits limits = resource_limits(spill_dir);
    duckdb_set_config(config, "memory_limit", limits.memory.c_str());
    duckdb_set_config(config, "max_temp_directory_size", limits.temp_disk.c_str());
    duckdb_database handle = nullptr;
    char* err = nullptr;
    // A null path opens an in-memory database. The configuration is no longer needed after this
    // call, whether it succeeded or not.
    const duckdb_state state = duckdb_open_ext(path.empty() ? nullptr : path.c_str(), &handle, config, &err);
    duckdb_destroy_config(&config);
    if (state == DuckDBError) {
        std::string message = err ? err : "unknown error";
        // The engine allocated this text, so it goes back through duckdb_free once copied.
        if (err) {
            duckdb_free(err);
        }
        return fail(std::move(message));
    }
    // Ownership passes to the Database here, so each early return below closes the engine through
    // its destructor.
    auto database = std::shared_ptr<Database>(new Database(handle, path, options.read_only));
    // Functions go into the database's own catalogue, outside any transaction, before anyone else
    // connects.
    duckdb_connection setup = nullptr;
    if (duckdb_connect(handle, &setup) == DuckDBError) {
        return fail("could not connect to " + path);
    }
    auto registered = register_engine_functions(setup);
    // Disconnects before the outcome is examined, because TRY returns early on failure and would
    // leak the connection.
    duckdb_disconnect(&setup);
    TRY(std::move(registered));
    return database;
}

// Runs only after the last connection is gone, since each connection handle holds a shared pointer
// to the database. The callback comes after the close, when the engine has let go of its handle.
Database::~Database() {
    duckdb_close(&handle_);
    if (on_closed_) {
        on_closed_();
    }
}

Result<Connection> Database::connect() {
    auto handle = std::make_shared<ConnectionHandle>();
    if (duckdb_connect(handle_, &handle->raw) == DuckDBError) {
        return fail("could not connect to the database");
    }
    // Needs a Database owned by a shared_ptr, as open creates it. This reference lets a connection
    // outlive the caller's own pointer to the database.
    handle->database = shared_from_this();
    return Connection(std::move(handle));
}

ConnectionHandle::~ConnectionHandle() {
    if (raw) {
        // The database member is released after this body, so the disconnect always happens while
        // the engine is still open.
        duckdb_disconnect(&raw);
    }
}

// Stops only what is running now; unlike cancel it leaves no flag behind, so a statement started
// later is unaffected.
void InterruptHandle::interrupt() const {
    if (conn_ && conn_->raw) {
        duckdb_interrupt(conn_->raw);
    }
}

void InterruptHandle::cancel() const {
    if (conn_ && conn_->raw) {
        // Set before the interrupt: in the other order, a statement starting between the two calls
        // could slip past both.
        conn_->cancel_pending.store(true);
        duckdb_interrupt(conn_->raw);
    }
}

// ---------------------------------------------------------------------------------------------

Chunk::Chunk(duckdb_data_chunk chunk) : chunk_(chunk) {}
Chunk::~Chunk() {
    if (chunk_) {
        duckdb_destroy_data_chunk(&chunk_);
    }
}
Chunk::Chunk(Chunk&& other) noexcept : chunk_(other.chunk_) { other.chunk_ = nullptr; }
Chunk& Chunk::operator=(Chunk&& other) noexcept {
    if (this != &other) {
        // The chunk held so far must be released first, or it would leak; the self-assignment test
        // above keeps that from destroying the chunk being moved.
        if (chunk_) {
            duckdb_destroy_data_chunk(&chunk_);
        }
        chunk_ = other.chunk_;
        other.chunk_ = nullptr;
    }
    return *this;
}

// A moved-from chunk has a null handle and reports no rows and no columns.
std::uint64_t Chunk::size() const { return chunk_ ? duckdb_data_chunk_get_size(chunk_) : 0; }
std::uint64_t Chunk::column_count() const { return chunk_ ? duckdb_data_chunk_get_column_count(chunk_) : 0; }

duckdb_type Chunk::type(std::uint64_t col) const {
    // The engine hands over a logical type that the caller must destroy, so only its plain id is
    // kept. Details such as a decimal's scale have to be read separately.
    duckdb_logical_type t = duckdb_vector_get_column_type(duckdb_data_chunk_get_vector(chunk_, col));
    duckdb_type id = duckdb_get_type_id(t);
    duckdb_destroy_logical_type(&t);
    return id;
}

bool Chunk::is_null(std::uint64_t col, std::uint64_t row) const {
    uint64_t* validity = duckdb_vector_get_validity(duckdb_data_chunk_get_vector(chunk_, col));
    // The engine leaves the validity mask out when a vector has no NULLs, so a null pointer means
    // that every row is valid.
    return validity != nullptr && !duckdb_validity_row_is_valid(validity, row);
}

// Gives a view into the chunk's own memory without copying, so it must not outlive the chunk.
// Columns other than text and blob give nothing, as NULL does.
std::optional<std::string_view> Chunk::text_view(std::uint64_t col, std::uint64_t row) const {
    const duckdb_type t = type(col);
    if ((t != DUCKDB_TYPE_VARCHAR && t != DUCKDB_TYPE_BLOB) || is_null(col, row)) {
        return std::nullopt;
    }
    auto* data =
        static_cast<duckdb_string_t*>(duckdb_vector_get_data(duckdb_data_chunk_get_vector(chunk_, col)));
    // Must stay a reference: short strings are stored inside the duckdb_string_t itself, so a view
    // taken from a local copy would dangle.
    duckdb_string_t& s = data[row];
    const uint32_t len = duckdb_string_t_length(s);
    return std::string_view(duckdb_string_t_data(&s), len);
}

// Reads booleans and integers widened to 64 bits. NULL, a value out of range and a column of
// another type all give an empty result.
std::optional<std::int64_t> Chunk::int64(std::uint64_t col, std::uint64_t row) const {
    if (is_null(col, row)) {
        return std::nullopt;
    }
    void* data = duckdb_vector_get_data(duckdb_data_chunk_get_vector(chunk_, col));
    switch (type(col)) {
    case DUCKDB_TYPE_BOOLEAN:
        return static_cast<bool*>(data)[row] ? 1 : 0;
    case DUCKDB_TYPE_TINYINT:
        return static_cast<int8_t*>(data)[row];
    case DUCKDB_TYPE_SMALLINT:
        return static_cast<int16_t*>(data)[row];
    case DUCKDB_TYPE_INTEGER:
        return static_cast<int32_t*>(data)[row];
    case DUCKDB_TYPE_BIGINT:
        return static_cast<int64_t*>(data)[row];
    case DUCKDB_TYPE_UTINYINT:
        return static_cast<uint8_t*>(data)[row];
    case DUCKDB_TYPE_USMALLINT:
        return static_cast<uint16_t*>(data)[row];
    case DUCKDB_TYPE_UINTEGER:
        return static_cast<uint32_t*>(data)[row];
    case DUCKDB_TYPE_UBIGINT: {
        const uint64_t v = static_cast<uint64_t*>(data)[row];
        if (v > static_cast<uint64_t>(INT64_MAX)) {
            return std::nullopt;
        }
        return static_cast<int64_t>(v);
    }
    case DUCKDB_TYPE_HUGEINT: {
        const duckdb_hugeint h = static_cast<duckdb_hugeint*>(data)[row];
        // The value fits when the upper half merely repeats the sign of the lower: 5 is upper 0
        // and lower 5, while -1 is upper -1 with all lower bits set. An upper 0 with a lower of
        // 2^63 is too large and gives nothing.
        if ((h.upper == 0 && h.lower <= static_cast<uint64_t>(INT64_MAX)) ||
            (h.upper == -1 && h.lower > static_cast<uint64_t>(INT64_MAX))) {
            return static_cast<int64_t>(h.lower);
        }
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

std::optional<double> Chunk::real(std::uint64_t col, std::uint64_t row) const {
    if (is_null(col, row)) {
        return std::nullopt;
    }
    void* data = duckdb_vector_get_data(duckdb_data_chunk_get_vector(chunk_, col));
    switch (type(col)) {
    case DUCKDB_TYPE_FLOAT:
        return static_cast<float*>(data)[row];
    case DUCKDB_TYPE_DOUBLE:
        return static_cast<double*>(data)[row];
    case DUCKDB_TYPE_DECIMAL: {
        // The stored integer means nothing without its scale, so the value goes through its
        // decimal text: 1234 at scale 2 becomes "12.34" and then the nearest double.
        auto text = this->text(col, row);
        return text ? std::optional<double>(std::strtod(text->c_str(), nullptr)) : std::nullopt;
    }
    default: {
        // Integers and booleans share the conversion of int64, so true reads as 1.0. Beyond 2^53 a
        // double cannot hold every integer, and the result is rounded.
        auto i = int64(col, row);
        if (i) {
            return static_cast<double>(*i);
        }
        return std::nullopt;
    }
    }
}

std::optional<bool> Chunk::boolean(std::uint64_t col, std::uint64_t row) const {
    // Strict about the type: an integer column gives nothing here, although int64 does accept
    // booleans.
    if (is_null(col, row) || type(col) != DUCKDB_TYPE_BOOLEAN) {
        return std::nullopt;
    }
    return static_cast<bool*>(duckdb_vector_get_data(duckdb_data_chunk_get_vector(chunk_, col)))[row];
}

// ---------------------------------------------------------------------------------------------

QueryResult::QueryResult(duckdb_result result) : result_(result) {
    // Loads all chunks up front and notes the number of the first row in each, which locate
    // searches. Chunks of 2048, 2048 and 100 rows give starts 0, 2048 and 4096 and a total of
    // 4196.
    const idx_t n = duckdb_result_chunk_count(result_);
    chunks_.reserve(n);
    starts_.reserve(n);
    for (idx_t i = 0; i < n; ++i) {
        Chunk c(duckdb_result_get_chunk(result_, i));
        // Recorded before the size is added, so that it is the chunk's first row and not the row
        // after its last.
        starts_.push_back(rows_);
        rows_ += c.size();
        chunks_.push_back(std::move(c));
    }
}

QueryResult::~QueryResult() {
    // The chunks are released before the result they were taken from.
    chunks_.clear();
    if (owned_) {
        duckdb_destroy_result(&result_);
    }
}

QueryResult::QueryResult(QueryResult&& other) noexcept
    : result_(other.result_), chunks_(std::move(other.chunks_)), starts_(std::move(other.starts_)),
      rows_(other.rows_) {
    // The raw result was copied bit for bit, so both objects refer to the same engine data;
    // clearing this flag leaves just one of them to destroy it.
    other.owned_ = false;
}

std::uint64_t QueryResult::column_count() const {
    // The C API takes a non-const pointer here, hence the cast in a const method.
    return duckdb_column_count(const_cast<duckdb_result*>(&result_));
}

std::string QueryResult::column_name(std::uint64_t col) const {
    const char* n = duckdb_column_name(const_cast<duckdb_result*>(&result_), col);
    return n ? n : "";
}

duckdb_type QueryResult::column_type(std::uint64_t col) const {
    return duckdb_column_type(const_cast<duckdb_result*>(&result_), col);
}

std::uint64_t QueryResult::rows_changed() { return duckdb_rows_changed(&result_); }

// Maps a row of the whole result to its chunk and the row within it. The row must exist: nothing
// checks it, and an empty result has no chunk to point to.
std::pair<const Chunk*, std::uint64_t> QueryResult::locate(std::uint64_t row) const {
    // Finds the first chunk starting after the row; the one before it holds the row. With starts
    // 0, 2048 and 4096, row 2050 lands on 4096, so the index is 1 and the local row 2.
    auto it = std::upper_bound(starts_.begin(), starts_.end(), row);
    const auto index = static_cast<std::size_t>(it - starts_.begin()) - 1;
    return {&chunks_[index], row - starts_[index]};
}

bool QueryResult::is_null(std::uint64_t col, std::uint64_t row) const {
    auto [chunk, r] = locate(row);
    return chunk->is_null(col, r);
}

std::optional<std::string> QueryResult::text(std::uint64_t col, std::uint64_t row) const {
    auto [chunk, r] = locate(row);
    if (chunk->is_null(col, r)) {
        return std::nullopt;
    }
    return chunk->text(col, r);
}

std::optional<std::int64_t> QueryResult::int64(std::uint64_t col, std::uint64_t row) const {
    auto [chunk, r] = locate(row);
    return chunk->int64(col, r);
}

std::optional<double> QueryResult::real(std::uint64_t col, std::uint64_t row) const {
    auto [chunk, r] = locate(row);
    return chunk->real(col, r);
}

std::optional<bool> QueryResult::boolean(std::uint64_t col, std::uint64_t row) const {
    auto [chunk, r] = locate(row);
    return chunk->boolean(col, r);
}

// ---------------------------------------------------------------------------------------------

StreamResult::~StreamResult() {
    if (owned_) {
        duckdb_destroy_result(&result_);
    }
}
// As with QueryResult, the raw result is shared after the copy and only the new object may destroy
// it.
StreamResult::StreamResult(StreamResult&& other) noexcept : result_(other.result_) { other.owned_ = false; }

std::uint64_t StreamResult::column_count() { return duckdb_column_count(&result_); }
std::string StreamResult::column_name(std::uint64_t col) {
    const char* n = duckdb_column_name(&result_, col);
    return n ? n : "";
}
duckdb_type StreamResult::column_type(std::uint64_t col) { return duckdb_column_type(&result_, col); }
// The caller owns the returned type and must release it with duckdb_destroy_logical_type.
duckdb_logical_type StreamResult::logical_type(std::uint64_t col) {
    return duckdb_column_logical_type(&result_, col);
}

// Fetches one chunk and hands over its ownership. An empty optional marks the end of the rows, so
// callers loop until they see it or an error.
Result<std::optional<Chunk>> StreamResult::next() {
    duckdb_data_chunk c = duckdb_fetch_chunk(result_);
    if (c == nullptr) {
        // A null chunk stands for both the end and a failure midway, such as an interrupt; only
        // the error text tells them apart.
        const char* err = duckdb_result_error(&result_);
        if (err != nullptr && *err != '\0') {
            return fail(err);
        }
        return std::optional<Chunk>();
    }
    return std::optional<Chunk>(Chunk(c));
}

// ---------------------------------------------------------------------------------------------

Statement::~Statement() {
    if (stmt_) {
        duckdb_destroy_prepare(&stmt_);
    }
}

namespace {
// Turns the state of a bind call into a Result; the engine keeps the message on the prepared
// statement, not on a result.
Result<> bind_state(duckdb_prepared_statement stmt, duckdb_state state) {
    if (state == DuckDBError) {
        const char* err = duckdb_prepare_error(stmt);
        return fail(err ? err : "could not bind a parameter");
    }
    return {};
}
} // namespace

Result<> Statement::bind(std::uint64_t index, std::string_view value) {
    // The length is passed along, so the text needs no terminator and may contain NUL characters,
    // unlike the statement text itself.
    return bind_state(stmt_, duckdb_bind_varchar_length(stmt_, index, value.data(), value.size()));
}
Result<> Statement::bind(std::uint64_t index, std::int64_t value) {
    return bind_state(stmt_, duckdb_bind_int64(stmt_, index, value));
}
Result<> Statement::bind(std::uint64_t index, std::uint64_t value) {
    return bind_state(stmt_, duckdb_bind_uint64(stmt_, index, value));
}
Result<> Statement::bind(std::uint64_t index, double value) {
    return bind_state(stmt_, duckdb_bind_double(stmt_, index, value));
}
Result<> Statement::bind(std::uint64_t index, bool value) {
    return bind_state(stmt_, duckdb_bind_boolean(stmt_, index, value));
}
Result<> Statement::bind_null(std::uint64_t index) {
    return bind_state(stmt_, duckdb_bind_null(stmt_, index));
}
// Bindings otherwise stay in place between executions, so a reused statement can run with values
// left from the previous round.
Result<> Statement::clear() { return bind_state(stmt_, duckdb_clear_bindings(stmt_)); }
std::uint64_t Statement::parameter_count() const { return duckdb_nparams(stmt_); }

Result<QueryResult> Statement::execute() {
    // Returns before the engine is called, so there is no result to destroy on this path.
    if (take_pending_cancel(owner_)) {
        return fail(interrupted_text);
    }
    duckdb_result result;
    const bool failed = duckdb_execute_prepared(stmt_, &result) == DuckDBError;
    // Comes before the test for failure so that the flag is cleared on both outcomes.
    statement_ended(owner_);
    if (failed) {
        return fail(take_error(result));
    }
    return QueryResult(result);
}

Result<StreamResult> Statement::stream() {
    if (take_pending_cancel(owner_)) {
        return fail(interrupted_text);
    }
    duckdb_result result;
    // A streamed statement runs on while its chunks are fetched; the engine's own flag stops those.
    const bool failed = duckdb_execute_prepared_streaming(stmt_, &result) == DuckDBError;
    statement_ended(owner_);
    if (failed) {
        // take_error copies the message and destroys the result; a StreamResult is built only on
        // success and then owns it.
        return fail(take_error(result));
    }
    return StreamResult(result);
}

// ---------------------------------------------------------------------------------------------

Result<QueryResult> Connection::query(std::string_view sql) {
    // Checked before the cancel is taken, so a statement refused for its text leaves a pending
    // cancel in place for the next one.
    auto text = TRY(sql_text(sql));
    if (take_pending_cancel(handle_)) {
        return fail(interrupted_text);
    }
    duckdb_result result;
    const bool failed = duckdb_query(handle_->raw, text.c_str(), &result) == DuckDBError;
    statement_ended(handle_);
    if (failed) {
        return fail(take_error(result));
    }
    return QueryResult(result);
}

Result<> Connection::execute(std::string_view sql) {
    // Goes through query, with the same cancel handling; the rows are loaded and dropped at once.
    TRY(query(sql));
    return {};
}

Result<Statement> Connection::prepare(std::string_view sql) {
    auto text = TRY(sql_text(sql));
    // A pending cancel is used up here, before anything is prepared. One that arrives during the
    // preparation is not cleared afterwards, so it still stops the execution that follows.
    if (take_pending_cancel(handle_)) {
        return fail(interrupted_text);
    }
    duckdb_prepared_statement stmt = nullptr;
    if (duckdb_prepare(handle_->raw, text.c_str(), &stmt) == DuckDBError) {
        const char* err = duckdb_prepare_error(stmt);
        std::string message = err ? err : "could not prepare the statement";
        // A failed prepare still leaves a statement object holding the error, so it is destroyed
        // after the message has been copied.
        duckdb_destroy_prepare(&stmt);
        return fail(in_user_terms(std::move(message)));
    }
    // The statement shares the handle, which keeps the connection open for as long as the
    // statement lives and lets it see cancels.
    return Statement(stmt, handle_);
}

// Opens a second connection to the same database, with its own transaction and its own cancel
// flag, not a copy of this one's state.
Result<Connection> Connection::clone() const { return handle_->database->connect(); }

void Connection::interrupt() const {
    if (handle_ && handle_->raw) {
        duckdb_interrupt(handle_->raw);
    }
}

// ---------------------------------------------------------------------------------------------

Result<Appender> Appender::create(const Connection& conn, const std::string& schema,
                                  const std::string& table) {
    // A null catalogue leaves the choice to the engine's default.
    return create_in(conn, nullptr, schema, table);
}

Result<Appender> Appender::create_temporary(const Connection& conn, const std::string& table) {
    // Temporary tables belong to one connection, so this must be the connection that created the
    // table.
    return create_in(conn, "temp", "main", table);
}

Result<Appender> Appender::create_in(const Connection& conn, const char* catalog, const std::string& schema,
                                     const std::string& table) {
    duckdb_appender app = nullptr;
    if (duckdb_appender_create_ext(conn.raw(), catalog, schema.c_str(), table.c_str(), &app) == DuckDBError) {
        // The engine may hand back an appender even when creation fails, since it carries the
        // error; the text is copied before the appender is destroyed.
        const char* err = app ? duckdb_appender_error(app) : nullptr;
        std::string message = in_user_terms(err ? err : "could not create the appender");
        if (app) {
            duckdb_appender_destroy(&app);
        }
        return fail(std::move(message));
    }
    return Appender(app);
}

Appender::~Appender() {
    if (app_) {
        // An error at this point has nowhere to go, so call close or flush first to learn whether
        // the rows arrived.
        duckdb_appender_destroy(&app_);
    }
}

Result<> Appender::check(duckdb_state state) {
    if (state == DuckDBError) {
        const char* err = duckdb_appender_error(app_);
        return fail(err ? err : "appender error");
    }
    return {};
}

Result<> Appender::append(std::string_view value) {
    return check(duckdb_append_varchar_length(app_, value.data(), value.size()));
}
Result<> Appender::append(std::int64_t value) { return check(duckdb_append_int64(app_, value)); }
Result<> Appender::append(Int128 value) {
    __extension__ typedef unsigned __int128 Bits;
    // Splits the number into the engine's two halves by way of unsigned bits, keeping two's
    // complement: -1 gives a lower half of all ones and an upper half of -1.
    const auto bits = static_cast<Bits>(value);
    return check(duckdb_append_hugeint(
        app_, duckdb_hugeint{static_cast<std::uint64_t>(bits), static_cast<std::int64_t>(bits >> 64)}));
}
Result<> Appender::append(double value) { return check(duckdb_append_double(app_, value)); }
Result<> Appender::append(bool value) { return check(duckdb_append_bool(app_, value)); }
Result<> Appender::append_null() { return check(duckdb_append_null(app_)); }
// The values appended since the previous row fill the columns from left to right, so a NULL needs
// its own append_null to hold its place.
Result<> Appender::end_row() { return check(duckdb_appender_end_row(app_)); }
// Rows are buffered before they reach the table, so a broken constraint can surface here or at
// close instead of at the append that caused it.
Result<> Appender::flush() { return check(duckdb_appender_flush(app_)); }
Result<> Appender::close() { return check(duckdb_appender_close(app_)); }

// Repeats the statement only for conflicts and returns the last outcome. It may run up to 50
// times, so it must be fit to repeat after a failed attempt.
Result<> retry_on_conflict(const std::function<Result<>()>& statement) {
    Result<> done;
    // Many connections reaching a new folder together can each lose a few rounds before one of
    // them has created what the others wait for, and more under load; a short, bounded back-off
    // lets every one of them through.
    constexpr int attempts = 50;
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        done = statement();
        // Leaving out the first letter matches both "Conflict" and "conflict". Success or any
        // other error ends the loop at once.
        if (done || done.error().message.find("onflict") == std::string::npos) {
            break;
        }
        // Waits 5, 10 and 15 ms, then 20 ms each time, so 50 failed attempts sleep for 970 ms in
        // all.
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(5 * attempt, 20)));
    }
    return done;
}

} // namespace db
