/*
 * Remembers totals by key and numbers the changes made to each database with a generation. A
 * caller reads the generation, counts, then hands that number to put, which refuses the total if
 * invalidate ran in between. One mutex in the shared state guards both maps, so the comparison and
 * the insert happen as one step.
 */
#include "count_cache.hpp"

#include <mutex>
#include <unordered_map>

struct CountCache::State {
    mutable std::mutex mutex;
    std::unordered_map<std::string, std::uint64_t> totals;
    // Never shrinks: a database that lost its counter would accept a total counted before its last
    // invalidation. There is one entry per folder database ever changed in this process.
    std::unordered_map<std::string, std::uint64_t> generations;
};

CountCache::CountCache() : state_(std::make_shared<State>()) {}

std::optional<std::uint64_t> CountCache::get(const std::string &key) const {
    std::lock_guard lock(state_->mutex);
    auto it = state_->totals.find(key);
    if (it == state_->totals.end()) {
        return std::nullopt;
    }
    return it->second;
}

std::uint64_t CountCache::generation(std::string_view db_key) const {
    std::lock_guard lock(state_->mutex);
    auto it = state_->generations.find(std::string(db_key));
    return it == state_->generations.end() ? 0 : it->second;
}

bool CountCache::put(std::string key, std::uint64_t total, std::string_view db_key,
                     std::uint64_t generation) const {
    std::lock_guard lock(state_->mutex);
    auto gen = state_->generations.find(std::string(db_key));
    if ((gen == state_->generations.end() ? 0 : gen->second) != generation) {
        return false;
    }
    // A full cache is emptied whole, with no eviction of single entries, even when the key is
    // already held.
    if (state_->totals.size() >= capacity) {
        state_->totals.clear();
    }
    state_->totals.insert_or_assign(std::move(key), total);
    return true;
}

void CountCache::invalidate(std::string_view db_key) const {
    std::string prefix(db_key);
    std::lock_guard lock(state_->mutex);
    ++state_->generations[prefix];
    // The counter uses the bare key; the separator keeps invalidating "a" from also dropping the
    // keys of "ab".
    prefix.push_back(separator);
    std::erase_if(state_->totals, [&](const auto &entry) { return entry.first.starts_with(prefix); });
}

std::size_t CountCache::size() const {
    std::lock_guard lock(state_->mutex);
    return state_->totals.size();
}
