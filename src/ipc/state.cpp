#include "ipc/state.hpp"

ImportControl::ImportControl()
    : busy_(std::make_shared<std::atomic<bool>>(false)), cancel_(std::make_shared<std::atomic<bool>>(false)) {
}

Result<> ImportControl::start(db::InterruptHandle interrupt) {
    if (busy_->exchange(true)) {
        return fail("Another import is already running");
    }
    cancel_->store(false);
    std::lock_guard lock(current_mutex_);
    current_ = std::move(interrupt);
    return {};
}

void ImportControl::finish() {
    {
        std::lock_guard lock(current_mutex_);
        current_.reset();
    }
    busy_->store(false);
}

bool ImportControl::request_cancel() {
    if (!busy_->load()) {
        return false;
    }
    cancel_->store(true);
    // Interrupted under the lock, so finish cannot drop the handle while it is in use.
    std::lock_guard lock(current_mutex_);
    if (current_ && current_->valid()) {
        current_->interrupt();
    }
    return true;
}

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
    return {staged_.begin(), staged_.end()};
}

void DatabaseCaches::add(Keeper keeper) {
    std::unique_lock lock(mutex_);
    keepers_.push_back(std::move(keeper));
}

void DatabaseCaches::changed(std::string_view db_key) const {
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
    if (prefix.empty() || prefix.back() != std::filesystem::path::preferred_separator) {
        prefix.push_back(std::filesystem::path::preferred_separator);
    }
    forget([prefix = std::move(prefix)](std::string_view key) { return key.starts_with(prefix); });
}
