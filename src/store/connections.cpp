#include "store/connections.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "base/names.hpp"
#include "base/text.hpp"
#include "base/unicode.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Two engine instances on one file in one process do not see each other's writes, and committed
// rows were lost that way when a cached entry was closed while a handed-out connection still used
// its engine. So every engine that is still alive is remembered by path, and an open reuses it.
struct LiveEngines {
    struct Live {
        std::weak_ptr<db::Database> engine;
        dev_t device = 0;
        ino_t inode = 0;
        std::uint64_t generation = 0;
        bool opening = false;
    };
    std::mutex mutex;
    std::condition_variable changed;
    std::map<std::string, Live> by_path;
    std::uint64_t next_generation = 1;
};

// Shared with every engine's close hook, so it outlives the last engine whatever the exit order.
std::shared_ptr<LiveEngines> live_engines() {
    static const auto engines = std::make_shared<LiveEngines>();
    return engines;
}

bool same_file(const std::string& path, dev_t device, ino_t inode) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && st.st_dev == device && st.st_ino == inode;
}

// The live engine for `key` when the file at `key` is still the one it has open, else a freshly
// opened engine registered in its place. Engines are never dropped while the registry is locked:
// their close hook takes that lock.
Result<std::shared_ptr<db::Database>> acquire_engine(const std::string& key, db::Database::Options options) {
    const auto registry = live_engines();
    std::shared_ptr<db::Database> stale;
    std::uint64_t generation = 0;
    {
        std::unique_lock lock(registry->mutex);
        for (;;) {
            auto it = registry->by_path.find(key);
            if (it != registry->by_path.end() && it->second.opening) {
                registry->changed.wait(lock);
                continue;
            }
            if (it != registry->by_path.end()) {
                auto engine = it->second.engine.lock();
                if (!engine) {
                    // Closing right now; its hook removes the entry once the file is released.
                    registry->changed.wait(lock);
                    continue;
                }
                if (same_file(key, it->second.device, it->second.inode)) {
                    lock.unlock();
                    return engine;
                }
                // The file was replaced; the old engine only serves the unlinked one.
                stale = std::move(engine);
            }
            generation = registry->next_generation++;
            auto& slot = registry->by_path[key];
            slot = LiveEngines::Live{};
            slot.generation = generation;
            slot.opening = true;
            break;
        }
    }
    stale.reset();

    auto opened = db::Database::open(key, options);
    if (opened) {
        (*opened)->on_closed([registry, key, generation] {
            std::lock_guard lock(registry->mutex);
            auto it = registry->by_path.find(key);
            if (it != registry->by_path.end() && it->second.generation == generation) {
                registry->by_path.erase(it);
            }
            registry->changed.notify_all();
        });
    }
    struct stat st {};
    const bool known = opened && ::stat(key.c_str(), &st) == 0;
    {
        std::lock_guard lock(registry->mutex);
        auto it = registry->by_path.find(key);
        if (it != registry->by_path.end() && it->second.generation == generation) {
            if (known) {
                it->second.engine = *opened;
                it->second.device = st.st_dev;
                it->second.inode = st.st_ino;
                it->second.opening = false;
            } else {
                registry->by_path.erase(it);
            }
        }
        registry->changed.notify_all();
    }
    return opened;
}

bool lies_under(const fs::path& file, const fs::path& dir) {
    auto f = file.begin();
    for (auto d = dir.begin(); d != dir.end(); ++d, ++f) {
        if (d->empty() && std::next(d) == dir.end()) {
            break; // a trailing separator
        }
        if (f == file.end() || *f != *d) {
            return false;
        }
    }
    return true;
}

// The file checks made before the engine sees an uncached path.
Result<> check_file(const std::string& key, bool create) {
    struct stat st {};
    if (::stat(key.c_str(), &st) != 0) {
        const int err = errno;
        if (err == ENOENT) {
            if (!create) {
                return fail(text::format("Database file not found: {}", key));
            }
            const fs::path parent = fs::path(key).parent_path();
            struct stat parent_st {};
            if (parent.empty() || ::stat(parent.c_str(), &parent_st) != 0) {
                return fail(text::format("Parent folder does not exist: {}", key));
            }
            return {};
        }
        if (err == EACCES || err == EPERM) {
            return fail(text::format("Permission denied: cannot access {}", key));
        }
        return fail(text::format("Cannot access {}: {}", key, std::generic_category().message(err)));
    }
    if (S_ISDIR(st.st_mode)) {
        return fail(text::format("Expected a database file but found a folder: {}", key));
    }
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
        return fail(text::format("Permission denied: {} is read-only", key));
    }
    return {};
}

// An existing database whose file or folder cannot be written (a read-only mount, a folder
// without write permission): the engine would open it and then fail every statement, reads
// included, when it tries to write its log beside the file. Opened read-only it can still be read.
bool cannot_write(const std::string& key) {
    if (::access(key.c_str(), F_OK) != 0) {
        return false;
    }
    const fs::path parent = fs::path(key).parent_path();
    return ::access(key.c_str(), W_OK) != 0 || (!parent.empty() && ::access(parent.c_str(), W_OK) != 0);
}

} // namespace

struct ConnectionManager::State {
    struct Entry {
        db::Connection connection;
        Clock::time_point last_used;
    };
    mutable std::mutex mutex;
    std::map<std::string, Entry> entries;
};

struct ConnectionManager::Waker {
    std::mutex mutex;
    std::condition_variable wake;
    bool stopped = false;
};

std::shared_ptr<db::Database> ConnectionManager::live(const fs::path& path) {
    const auto registry = live_engines();
    const std::lock_guard lock(registry->mutex);
    const auto it = registry->by_path.find(connections::normalize(path));
    return it == registry->by_path.end() ? nullptr : it->second.engine.lock();
}

namespace connections {

std::string normalize(const fs::path& path) {
    std::error_code ec;
    fs::path canonical = fs::canonical(path, ec);
    if (!ec) {
        return canonical.string();
    }
    if (path.has_parent_path() && path.has_filename()) {
        fs::path parent = fs::canonical(path.parent_path(), ec);
        if (!ec) {
            return (parent / path.filename()).string();
        }
    }
    return path.string();
}

std::string describe_error(std::string_view path, std::string_view message) {
    const std::string lower = unicode::to_lower(message);
    auto has = [&](std::string_view needle) { return lower.find(needle) != std::string::npos; };
    if (has("permission denied")) {
        return text::format("Permission denied: cannot open {}", path);
    }
    if (has("could not set lock") || has("conflicting lock")) {
        return text::format("{} is open in another program (close other copies of the app or the DuckDB CLI)",
                            path);
    }
    // A truncated file fails with "could not read enough bytes": that is damage too.
    if (has("not a valid duckdb database") || has("invalid database") || has("corrupt") || has("checksum") ||
        has("could not read enough bytes")) {
        return text::format("{} is corrupt or is not a DuckDB database ({})", path, message);
    }
    return text::format("Failed to open {}: {}", path, message);
}

} // namespace connections

ConnectionManager::ConnectionManager(std::chrono::milliseconds idle_timeout)
    : state_(std::make_shared<State>()), waker_(std::make_shared<Waker>()) {
    const auto interval = std::min<std::chrono::milliseconds>(idle_timeout, std::chrono::seconds(30));
    std::thread([weak = std::weak_ptr<State>(state_), waker = waker_, interval, idle_timeout] {
        for (;;) {
            {
                std::unique_lock lock(waker->mutex);
                if (waker->wake.wait_for(lock, interval, [&] { return waker->stopped; })) {
                    return;
                }
            }
            const auto state = weak.lock();
            if (!state) {
                return;
            }
            std::lock_guard lock(state->mutex);
            const auto now = Clock::now();
            std::erase_if(state->entries,
                          [&](const auto& item) { return now - item.second.last_used >= idle_timeout; });
        }
    }).detach();
}

std::shared_ptr<ConnectionManager>
ConnectionManager::with_idle_timeout(std::chrono::milliseconds idle_timeout) {
    return std::make_shared<ConnectionManager>(idle_timeout);
}

ConnectionManager::~ConnectionManager() {
    {
        std::lock_guard lock(waker_->mutex);
        waker_->stopped = true;
    }
    waker_->wake.notify_all();
}

Result<db::Connection> ConnectionManager::open(const fs::path& path, bool create) {
    TRY(names::refuse_nul(path.native(), "database path"));
    const std::string key = connections::normalize(path);
    std::lock_guard lock(state_->mutex);
    if (auto it = state_->entries.find(key); it != state_->entries.end()) {
        it->second.last_used = Clock::now();
        auto conn = it->second.connection.clone();
        if (!conn) {
            return fail(connections::describe_error(key, conn.error().message));
        }
        return conn;
    }
    TRY(check_file(key, create));
    auto engine = acquire_engine(key, db::Database::Options{cannot_write(key)});
    if (!engine) {
        return fail(connections::describe_error(key, engine.error().message));
    }
    auto cached = (*engine)->connect();
    if (!cached) {
        return fail(connections::describe_error(key, cached.error().message));
    }
    auto conn = cached->clone();
    if (!conn) {
        return fail(connections::describe_error(key, conn.error().message));
    }
    state_->entries.emplace(key, State::Entry{std::move(*cached), Clock::now()});
    return conn;
}

void ConnectionManager::close_connection(const fs::path& path) {
    const std::string key = connections::normalize(path);
    std::lock_guard lock(state_->mutex);
    state_->entries.erase(key);
}

void ConnectionManager::close_under(const fs::path& dir) {
    const fs::path root(connections::normalize(dir));
    std::lock_guard lock(state_->mutex);
    std::erase_if(state_->entries, [&](const auto& item) { return lies_under(fs::path(item.first), root); });
}

void ConnectionManager::close_all() {
    std::lock_guard lock(state_->mutex);
    auto entries = std::move(state_->entries);
    state_->entries.clear();
    for (auto& [key, entry] : entries) {
        (void)entry.connection.execute("CHECKPOINT");
    }
    entries.clear();
}

std::vector<std::string> ConnectionManager::cached_paths() const {
    std::lock_guard lock(state_->mutex);
    std::vector<std::string> out;
    for (const auto& [key, entry] : state_->entries) {
        out.push_back(key);
    }
    return out;
}
