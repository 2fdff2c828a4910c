/*
 * Keeps the set of pending staged imports and passes database changes on to the registered cache
 * keepers. The two classes lock separately; forget_under turns a folder into a key test and goes
 * through forget.
 */
#include "ipc/state.hpp"

void ImportControl::track(const std::string& staging_id) {
    std::lock_guard lock(staged_mutex_);
    staged_.insert(staging_id);
}

void ImportControl::untrack(const std::string& staging_id) {
    std::lock_guard lock(staged_mutex_);
    staged_.erase(staging_id);
}

std::vector<std::string> ImportControl::active() const {
    std::lock_guard lock(staged_mutex_);
    // A copy made under the lock, so callers can walk it while other threads track or untrack ids.
    return {staged_.begin(), staged_.end()};
}

void DatabaseCaches::add(Keeper keeper) {
    std::unique_lock lock(mutex_);
    keepers_.push_back(std::move(keeper));
}

void DatabaseCaches::changed(std::string_view db_key) const {
    // Held while the keepers run, so a keeper must not call add, which needs this mutex
    // exclusively.
    std::shared_lock lock(mutex_);
    for (const auto& keeper : keepers_) {
        if (keeper.changed) {
            keeper.changed(db_key);
        }
    }
}

void DatabaseCaches::forget(const Match& gone) const {
    std::shared_lock lock(mutex_);
    for (const auto& keeper : keepers_) {
        if (keeper.forget) {
            keeper.forget(gone);
        }
    }
}

void DatabaseCaches::forget_under(const std::filesystem::path& dir) const {
    std::string prefix = dir.string();
    // The trailing separator keeps siblings out: "/w/a" becomes "/w/a/", which matches "/w/a/x.db"
    // but not "/w/ab/x.db".
    if (prefix.empty() || prefix.back() != std::filesystem::path::preferred_separator) {
        prefix.push_back(std::filesystem::path::preferred_separator);
    }
    forget([prefix = std::move(prefix)](std::string_view key) { return key.starts_with(prefix); });
}
