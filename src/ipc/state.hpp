#pragma once
// The process-wide shared state that every command handler reaches: one instance of each object,
// created by the setup step in a fixed order and kept until the process ends.
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "analytics/run/session.hpp"
#include "base/error.hpp"
#include "db/database.hpp"
#include "db/single_run.hpp"
#include "export/control.hpp"
#include "grid/count_cache.hpp"
#include "grid/row_orders.hpp"
#include "ipc/operations.hpp"
#include "store/connections.hpp"
#include "store/workspace.hpp"

// One file import at a time across the process, its cancel, and the staged imports still pending
// (which the clean-up at the next staging must leave alone).
class ImportControl {
  public:
    // "Another import is already running" while one holds the slot; then the running import keeps
    // its handle, its cancel state and its pending ids. The slot is free again once the hold is gone.
    Result<db::SingleRun::Hold> start(db::InterruptHandle interrupt) {
        return run_.start(std::move(interrupt));
    }
    // True when an import was running: its cancel flag is set and its connection interrupted.
    bool request_cancel() { return run_.request_cancel(); }

    void track(const std::string& staging_id);
    void untrack(const std::string& staging_id);
    std::vector<std::string> active() const;

    bool busy() const { return run_.busy(); }
    // The flag the import routines read; set by request_cancel, cleared by the next start.
    const std::atomic<bool>& cancel_flag() const { return run_.cancel_flag(); }

  private:
    db::SingleRun run_{"Another import is already running"};
    mutable std::mutex staged_mutex_;
    std::set<std::string> staged_;
};

// What the process keeps per folder database outside the file (cached row counts, command-language
// sessions). Each keeper registers here during setup; the commands report what happened to a
// database, so that no stale state outlives a change, and a folder or workspace re-created under
// the same name starts clean. A database is named by its key: its path as text, as
// `folder::existing_db_path` gives it.
class DatabaseCaches {
  public:
    using Match = std::function<bool(std::string_view db_key)>;
    struct Keeper {
        // The data of one database changed: drop what that makes stale.
        std::function<void(std::string_view db_key)> changed;
        // These databases are gone: drop everything kept for them.
        std::function<void(const Match& gone)> forget;
    };

    void add(Keeper keeper);
    void changed(std::string_view db_key) const;
    void forget(const Match& gone) const;
    // Every database whose file lies under `dir`.
    void forget_under(const std::filesystem::path& dir) const;

  private:
    mutable std::shared_mutex mutex_;
    std::vector<Keeper> keepers_;
};

struct AppState {
    explicit AppState(WorkspaceStore store_) : store(std::move(store_)) {}

    // In the order the setup step creates them; the grid adds the row-count cache after the
    // connections, export and command-language state follow the import control.
    WorkspaceStore store;
    std::shared_ptr<ConnectionManager> connections;
    CountCache counts;
    // The row ids of filtered and sorted grid views, dropped with the counts.
    RowOrders orders;
    std::shared_ptr<ImportControl> imports;
    std::shared_ptr<export_::ExportControl> exports;
    std::shared_ptr<analytics::AnalyticsState> analytics;
    std::shared_ptr<Operations> operations;
    std::shared_ptr<RunSlots> run_slots;

    DatabaseCaches caches;
};
