#include "grid/count_cache.hpp"

#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

struct CountCache::State {
    mutable std::mutex mutex;
    struct Total {
        std::uint64_t value;
        std::string db_key;
    };
    std::unordered_map<std::string, Total> totals;
    // Never shrinks: a database that lost its counter would accept a total counted before its last
    // invalidation. There is one entry per folder database counted or changed in this process.
    std::unordered_map<std::string, std::uint64_t> generations;
};

CountCache::CountCache() : state_(std::make_shared<State>()) {}

std::optional<std::uint64_t> CountCache::get(const std::string& key) const {
    std::lock_guard lock(state_->mutex);
    auto it = state_->totals.find(key);
    if (it == state_->totals.end()) {
        return std::nullopt;
    }
    return it->second.value;
}

std::uint64_t CountCache::generation(std::string_view db_key) const {
    std::lock_guard lock(state_->mutex);
    // Recorded even at zero, so that `forget` knows the database and can move its counter on.
    return state_->generations.try_emplace(std::string(db_key), 0).first->second;
}

bool CountCache::put(std::string key, std::uint64_t total, std::string_view db_key,
                     std::uint64_t generation) const {
    std::lock_guard lock(state_->mutex);
    if (state_->generations.try_emplace(std::string(db_key), 0).first->second != generation) {
        return false;
    }
    if (state_->totals.size() >= capacity) {
        state_->totals.clear();
    }
    state_->totals.insert_or_assign(std::move(key), State::Total{total, std::string(db_key)});
    return true;
}

void CountCache::invalidate(std::string_view db_key) const {
    std::string prefix(db_key);
    std::lock_guard lock(state_->mutex);
    ++state_->generations[prefix];
    prefix.push_back(separator);
    std::erase_if(state_->totals, [&](const auto& entry) { return entry.first.starts_with(prefix); });
}

std::size_t CountCache::size() const {
    std::lock_guard lock(state_->mutex);
    return state_->totals.size();
}

void CountCache::forget(const std::function<bool(std::string_view db_key)>& gone) const {
    // The predicate runs outside the lock; every database with totals has a counter, so the
    // counters' keys name every database there is to forget.
    std::vector<std::string> known;
    {
        std::lock_guard lock(state_->mutex);
        for (const auto& entry : state_->generations) {
            known.push_back(entry.first);
        }
    }
    std::erase_if(known, [&](const std::string& db_key) { return !gone(db_key); });
    if (known.empty()) {
        return;
    }
    std::unordered_set<std::string> doomed(known.begin(), known.end());
    std::lock_guard lock(state_->mutex);
    for (const auto& db_key : doomed) {
        ++state_->generations[db_key];
    }
    std::erase_if(state_->totals, [&](const auto& entry) { return doomed.contains(entry.second.db_key); });
}
