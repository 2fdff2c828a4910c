#pragma once
// The process-wide cache of open databases, keyed by the normalized path of the file. Callers get
// a connection of their own; the cache closes what nobody opened for an idle timeout, what lies
// under a deleted folder or workspace, and checkpoints everything at exit.
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "db/database.hpp"

class ConnectionManager {
  public:
    // Starts the reaper, which wakes every min(idle, 30 s) and closes entries idle for >= idle.
    explicit ConnectionManager(std::chrono::milliseconds idle_timeout);
    static std::shared_ptr<ConnectionManager> with_idle_timeout(std::chrono::milliseconds idle_timeout);
    ~ConnectionManager();
    ConnectionManager(const ConnectionManager&) = delete;
    ConnectionManager& operator=(const ConnectionManager&) = delete;

    // A new connection to the cached database of `path`, opening (and with `create`, creating) the
    // file when it is not cached. Failures are in the user's terms ("Database file not found: {}",
    // "{} is open in another program ...", "{} is corrupt or is not a DuckDB database ({})", ...).
    Result<db::Connection> open(const std::filesystem::path& path, bool create);
    // Drop the cached connection(s); connections already handed out stay usable.
    void close_connection(const std::filesystem::path& path);
    void close_under(const std::filesystem::path& dir);
    // At exit: checkpoint, then close every cached database.
    void close_all();

    // The engine open on `path`, if any, without opening it.
    static std::shared_ptr<db::Database> live(const std::filesystem::path& path);

    // The keys of the cached entries, for diagnostics.
    std::vector<std::string> cached_paths() const;

    struct State;
    struct Waker;

  private:
    std::shared_ptr<State> state_;
    std::shared_ptr<Waker> waker_;
};

namespace connections {

// The canonical path; for a file that does not exist yet, its canonical parent joined with the file
// name; otherwise the path as passed.
std::string normalize(const std::filesystem::path& path);
// An engine failure to open `path`, in the user's terms.
std::string describe_error(std::string_view path, std::string_view message);

} // namespace connections
