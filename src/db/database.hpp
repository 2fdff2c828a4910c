#pragma once
// A thin RAII layer over the DuckDB C API. Every handle is owned by exactly one object; a
// connection keeps its database alive, so an engine instance lives until its last connection is
// dropped. Text is always passed to the engine with its length.
#include <duckdb.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace db {

class Connection;

// One engine instance on one file (or in memory for an empty path).
class Database : public std::enable_shared_from_this<Database> {
  public:
    struct Options {
        bool read_only = false;
    };
    // The engine's own error text on failure; callers turn it into the user's words.
    static Result<std::shared_ptr<Database>> open(const std::string& path, Options options);
    static Result<std::shared_ptr<Database>> open(const std::string& path) { return open(path, Options{}); }

    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    Result<Connection> connect();
    const std::string& path() const { return path_; }
    // Opened with the engine's read-only access: reads work, every write is refused.
    bool read_only() const { return read_only_; }
    // State that the layers above keep about this engine's contents (what has been set up, cached
    // descriptions): made on first use and gone with the engine, so a file opened again starts
    // clean. Each key is always asked for with the same type.
    template <class T> std::shared_ptr<T> memo(std::string_view key) {
        std::lock_guard lock(memo_mutex_);
        auto it = memos_.find(key);
        if (it == memos_.end()) {
            it = memos_.emplace(std::string(key), std::make_shared<T>()).first;
        }
        return std::static_pointer_cast<T>(it->second);
    }
    // Runs once the engine has released its file, on the thread that dropped the last connection,
    // so a cache can tell "closing" from "closed" before it opens the file again.
    void on_closed(std::function<void()> hook) { on_closed_ = std::move(hook); }

  private:
    Database(duckdb_database handle, std::string path, bool read_only)
        : handle_(handle), path_(std::move(path)), read_only_(read_only) {}
    duckdb_database handle_;
    std::string path_;
    bool read_only_ = false;
    std::function<void()> on_closed_;
    std::mutex memo_mutex_;
    std::map<std::string, std::shared_ptr<void>, std::less<>> memos_;
};

// What one engine instance may take of the machine, as the engine's size texts ("8.0GiB").
struct ResourceLimits {
    std::string memory;    // memory_limit
    std::string temp_disk; // max_temp_directory_size
};

// Half the physical memory, and half the disk space free where the engine spills (`spill_dir`) at
// the moment of asking. QUARN_MEMORY_LIMIT and QUARN_TEMP_LIMIT replace either with a size such as
// "512MB" or "2GiB"; a value that is no size is ignored.
ResourceLimits resource_limits(const std::string& spill_dir);

// Shared between a connection and the interrupt handles made from it.
struct ConnectionHandle {
    duckdb_connection raw = nullptr;
    std::shared_ptr<Database> database;
    // A cancel that no statement has seen yet: the engine forgets an interrupt that lands between
    // two statements, so the next statement on the connection fails in its place.
    std::atomic<bool> cancel_pending{false};
    ~ConnectionHandle();
};

// Interrupts whatever statement runs on its connection; safe from any thread.
class InterruptHandle {
  public:
    InterruptHandle() = default;
    explicit InterruptHandle(std::shared_ptr<ConnectionHandle> conn) : conn_(std::move(conn)) {}
    void interrupt() const;
    // Interrupts the running statement, or, when none runs, the next one that starts: for a cancel,
    // which must stop the work whatever it is doing at that moment.
    void cancel() const;
    bool valid() const { return conn_ != nullptr; }

  private:
    std::shared_ptr<ConnectionHandle> conn_;
};

// A chunk of result rows with typed cell access. Cells of types without a direct reader are read
// as text through the engine's cast when the chunk belongs to a materialized result.
class Chunk {
  public:
    Chunk() = default;
    explicit Chunk(duckdb_data_chunk chunk);
    ~Chunk();
    Chunk(Chunk&& other) noexcept;
    Chunk& operator=(Chunk&& other) noexcept;
    Chunk(const Chunk&) = delete;
    Chunk& operator=(const Chunk&) = delete;

    std::uint64_t size() const;
    std::uint64_t column_count() const;
    duckdb_type type(std::uint64_t col) const;
    bool is_null(std::uint64_t col, std::uint64_t row) const;
    // Text of VARCHAR/BLOB cells; nullopt for NULL or a cell of another type.
    std::optional<std::string_view> text_view(std::uint64_t col, std::uint64_t row) const;
    // Any scalar cell as the engine writes it (dates, timestamps, decimals, numbers, UUIDs); nullopt
    // for NULL. Nested types (lists, structs, maps) and intervals need a cast to VARCHAR in SQL.
    std::optional<std::string> text(std::uint64_t col, std::uint64_t row) const;
    std::optional<std::int64_t> int64(std::uint64_t col, std::uint64_t row) const;
    std::optional<double> real(std::uint64_t col, std::uint64_t row) const;
    std::optional<bool> boolean(std::uint64_t col, std::uint64_t row) const;
    duckdb_data_chunk raw() const { return chunk_; }

  private:
    duckdb_data_chunk chunk_ = nullptr;
};

// A fully materialized result. Rows are addressed by their index across the whole result.
class QueryResult {
  public:
    explicit QueryResult(duckdb_result result);
    ~QueryResult();
    QueryResult(QueryResult&& other) noexcept;
    QueryResult& operator=(QueryResult&&) = delete;
    QueryResult(const QueryResult&) = delete;
    QueryResult& operator=(const QueryResult&) = delete;

    std::uint64_t row_count() const { return rows_; }
    std::uint64_t column_count() const;
    std::string column_name(std::uint64_t col) const;
    duckdb_type column_type(std::uint64_t col) const;
    std::uint64_t rows_changed();

    bool is_null(std::uint64_t col, std::uint64_t row) const;
    // Any scalar cell as text (see Chunk::text); nullopt for NULL.
    std::optional<std::string> text(std::uint64_t col, std::uint64_t row) const;
    // Integer types (and BOOLEAN as 0/1); nullopt for NULL or a non-integer type.
    std::optional<std::int64_t> int64(std::uint64_t col, std::uint64_t row) const;
    std::optional<double> real(std::uint64_t col, std::uint64_t row) const;
    std::optional<bool> boolean(std::uint64_t col, std::uint64_t row) const;

    // The chunks of the result in order, for callers that read column vectors directly.
    std::uint64_t chunk_count() const { return chunks_.size(); }
    const Chunk& chunk(std::uint64_t index) const { return chunks_[index]; }

  private:
    std::pair<const Chunk*, std::uint64_t> locate(std::uint64_t row) const;
    duckdb_result result_;
    bool owned_ = true;
    std::vector<Chunk> chunks_;
    std::vector<std::uint64_t> starts_;
    std::uint64_t rows_ = 0;
};

// A streamed result: chunks arrive one at a time so memory stays flat.
class StreamResult {
  public:
    explicit StreamResult(duckdb_result result) : result_(result) {}
    ~StreamResult();
    StreamResult(StreamResult&& other) noexcept;
    StreamResult& operator=(StreamResult&&) = delete;
    StreamResult(const StreamResult&) = delete;

    std::uint64_t column_count();
    std::string column_name(std::uint64_t col);
    duckdb_type column_type(std::uint64_t col);
    duckdb_logical_type logical_type(std::uint64_t col); // caller destroys
    // nullopt at the end; an error when the engine failed mid-stream (an interrupt, say).
    Result<std::optional<Chunk>> next();

  private:
    duckdb_result result_;
    bool owned_ = true;
};

class Statement {
  public:
    explicit Statement(duckdb_prepared_statement stmt, std::shared_ptr<ConnectionHandle> owner = nullptr)
        : stmt_(stmt), owner_(std::move(owner)) {}
    ~Statement();
    Statement(Statement&& other) noexcept : stmt_(other.stmt_), owner_(std::move(other.owner_)) {
        other.stmt_ = nullptr;
    }
    Statement& operator=(Statement&&) = delete;
    Statement(const Statement&) = delete;

    // Parameters are numbered from 1, as in the engine.
    Result<> bind(std::uint64_t index, std::string_view value);
    Result<> bind(std::uint64_t index, const char* value) { return bind(index, std::string_view(value)); }
    Result<> bind(std::uint64_t index, const std::string& value) {
        return bind(index, std::string_view(value));
    }
    Result<> bind(std::uint64_t index, std::int64_t value);
    Result<> bind(std::uint64_t index, int value) { return bind(index, static_cast<std::int64_t>(value)); }
    Result<> bind(std::uint64_t index, std::uint64_t value);
    Result<> bind(std::uint64_t index, double value);
    Result<> bind(std::uint64_t index, bool value);
    Result<> bind_null(std::uint64_t index);
    // An absent value binds NULL.
    template <class T> Result<> bind(std::uint64_t index, const std::optional<T>& value) {
        return value ? bind(index, *value) : bind_null(index);
    }
    Result<> clear();
    std::uint64_t parameter_count() const;

    Result<QueryResult> execute();
    Result<StreamResult> stream();

  private:
    duckdb_prepared_statement stmt_;
    std::shared_ptr<ConnectionHandle> owner_; // whose pending cancel its runs honour
};

class Connection {
  public:
    Connection() = default;
    explicit Connection(std::shared_ptr<ConnectionHandle> handle) : handle_(std::move(handle)) {}

    // Runs one or more statements and answers the last one's rows.
    Result<QueryResult> query(std::string_view sql);
    Result<> execute(std::string_view sql);
    Result<Statement> prepare(std::string_view sql);
    // Prepares, binds each argument in order and runs.
    template <class... Args> Result<QueryResult> query_params(std::string_view sql, const Args&... args) {
        auto stmt = TRY(prepare(sql));
        std::uint64_t index = 0;
        Result<> bound;
        ((bound = bound ? stmt.bind(++index, args) : bound), ...);
        TRY(std::move(bound));
        return stmt.execute();
    }
    // A new connection of its own to the same engine instance.
    Result<Connection> clone() const;

    InterruptHandle interrupt_handle() const { return InterruptHandle(handle_); }
    void interrupt() const;
    const std::shared_ptr<Database>& database() const { return handle_->database; }
    duckdb_connection raw() const { return handle_->raw; }
    bool valid() const { return handle_ != nullptr; }

  private:
    std::shared_ptr<ConnectionHandle> handle_;
};

// A 128-bit whole number, as the engine's HUGEINT holds it.
__extension__ typedef __int128 Int128;

class Appender {
  public:
    static Result<Appender> create(const Connection& conn, const std::string& schema,
                                   const std::string& table);
    // A temporary table of the connection (CREATE TEMP TABLE), which only that connection sees.
    static Result<Appender> create_temporary(const Connection& conn, const std::string& table);
    ~Appender();
    Appender(Appender&& other) noexcept : app_(other.app_) { other.app_ = nullptr; }
    Appender& operator=(Appender&&) = delete;
    Appender(const Appender&) = delete;

    Result<> append(std::string_view value);
    Result<> append(std::int64_t value);
    Result<> append(Int128 value);
    Result<> append(double value);
    Result<> append(bool value);
    Result<> append_null();
    Result<> end_row();
    Result<> flush();
    Result<> close();

  private:
    explicit Appender(duckdb_appender app) : app_(app) {}
    static Result<Appender> create_in(const Connection& conn, const char* catalog, const std::string& schema,
                                      const std::string& table);
    Result<> check(duckdb_state state);
    duckdb_appender app_;
};

// Parallel first uses of one database meet on its bookkeeping: two create the same schema, two prune
// the same old row. The engine fails the later of two such writes with a transaction conflict
// although its work is done by then, so an idempotent statement is simply run again.
Result<> retry_on_conflict(const std::function<Result<>()>& statement);

} // namespace db
