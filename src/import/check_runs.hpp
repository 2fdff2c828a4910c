#pragma once
// The conversion checks running on staged imports. A check holds its staging database open while
// it scans the staged rows, and a commit of that database must wait until nobody holds it. A check
// that nobody will read any more is stopped instead: one superseded by a newer check of the same
// column, whose answer the wizard would drop, and every check of a staged import being committed.
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "db/database.hpp"

namespace staging {

class CheckRuns {
  public:
    // One running check. Its flag is set when it is stopped; the statement it runs is interrupted
    // once its connection is attached.
    class Run {
      public:
        const std::atomic<bool>& cancelled() const { return cancelled_; }

      private:
        friend class CheckRuns;
        std::atomic<bool> cancelled_{false};
        db::InterruptHandle handle_;
        std::string source_;
    };
    using RunPtr = std::shared_ptr<Run>;

    // While it lives, no check of the staged import runs: those running are stopped, new ones
    // start stopped.
    class Closing {
      public:
        Closing(Closing&& other) noexcept
            : owner_(std::exchange(other.owner_, nullptr)), key_(std::move(other.key_)) {}
        Closing(const Closing&) = delete;
        Closing& operator=(const Closing&) = delete;
        Closing& operator=(Closing&&) = delete;
        ~Closing();

      private:
        friend class CheckRuns;
        Closing(CheckRuns* owner, std::string key) : owner_(owner), key_(std::move(key)) {}
        CheckRuns* owner_;
        std::string key_;
    };

    // Registers a check of `source` in the staged import `staging_id` of the staging database at
    // `db_path`, stopping an older check of the same column. The run starts stopped when the staged
    // import is being committed.
    RunPtr begin(const std::string& db_path, const std::string& staging_id, const std::string& source);
    // Gives the run its connection; when the run was stopped meanwhile the connection is interrupted
    // at once.
    void attach(const RunPtr& run, db::InterruptHandle handle);
    void end(const RunPtr& run);
    Closing close(const std::string& db_path, const std::string& staging_id);

    // The registry of the process: checks and commits reach each other through it.
    static CheckRuns& shared();

  private:
    static std::string key_of(const std::string& db_path, const std::string& staging_id);
    static void stop(Run& run);

    std::mutex mutex_;
    std::multimap<std::string, RunPtr> running_;   // by key_of
    std::map<std::string, std::uint64_t> closing_; // key_of -> commits in progress
};

} // namespace staging
