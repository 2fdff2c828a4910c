/*
 * Tracks running checks and commits in progress under one key per staged import, with one mutex
 * over both maps. A check passes through begin, attach and end; close stops the runs under its key
 * and returns a guard whose destructor lifts the block. Stopping only signals, so close does not
 * wait for those runs to end.
 */
#include "import/check_runs.hpp"

namespace staging {

std::string CheckRuns::key_of(const std::string& db_path, const std::string& staging_id) {
    std::string key = db_path;
    // A path holds no NUL, so "a" with "bc" and "ab" with "c" get different keys.
    key += '\0';
    key += staging_id;
    return key;
}

void CheckRuns::stop(Run& run) {
    run.cancelled_.store(true);
    if (run.handle_.valid()) {
        run.handle_.interrupt();
    }
}

CheckRuns::RunPtr CheckRuns::begin(const std::string& db_path, const std::string& staging_id,
                                   const std::string& source) {
    auto run = std::make_shared<Run>();
    run->source_ = source;
    const std::string key = key_of(db_path, staging_id);
    std::lock_guard lock(mutex_);
    if (closing_.contains(key)) {
        // This run never enters running_, so end finds nothing to erase for it.
        run->cancelled_.store(true);
        return run;
    }
    auto [first, last] = running_.equal_range(key);
    for (auto it = first; it != last; ++it) {
        if (it->second->source_ == source) {
            stop(*it->second);
        }
    }
    running_.emplace(key, run);
    return run;
}

void CheckRuns::attach(const RunPtr& run, db::InterruptHandle handle) {
    std::lock_guard lock(mutex_);
    run->handle_ = std::move(handle);
    // A stop before this point found no valid handle and could only set the flag.
    if (run->cancelled_.load()) {
        run->handle_.interrupt();
    }
}

void CheckRuns::end(const RunPtr& run) {
    std::lock_guard lock(mutex_);
    for (auto it = running_.begin(); it != running_.end(); ++it) {
        if (it->second == run) {
            running_.erase(it);
            break;
        }
    }
    run->handle_ = db::InterruptHandle();
}

CheckRuns::Closing CheckRuns::close(const std::string& db_path, const std::string& staging_id) {
    std::string key = key_of(db_path, staging_id);
    std::lock_guard lock(mutex_);
    // Counted because closes may overlap: after two, the block lasts until both guards are gone.
    ++closing_[key];
    auto [first, last] = running_.equal_range(key);
    for (auto it = first; it != last; ++it) {
        stop(*it->second);
    }
    return Closing(this, std::move(key));
}

CheckRuns::Closing::~Closing() {
    // A moved-from guard has no owner, so each close is counted down once.
    if (owner_ == nullptr) {
        return;
    }
    std::lock_guard lock(owner_->mutex_);
    auto it = owner_->closing_.find(key_);
    if (it != owner_->closing_.end() && --it->second == 0) {
        owner_->closing_.erase(it);
    }
}

CheckRuns& CheckRuns::shared() {
    static CheckRuns runs;
    return runs;
}

} // namespace staging
