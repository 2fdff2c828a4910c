/*
 * Caches the row ids of each view, together with windows of fetched rows that belong to a view,
 * behind one mutex. A caller reads the generation before it computes ids and hands it to put,
 * which refuses them if invalidate has raised the counter meanwhile. put_window likewise needs the
 * view to hold the very ids the window was read with. A counter stamped on each use picks the
 * least recently used entry to evict, and ids and windows have separate byte budgets.
 */
#include "grid/row_orders.hpp"

#include <algorithm>
#include <limits>
#include <map>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <utility>

std::size_t ViewWindow::bytes() const {
    // Counts capacity instead of size, since that is the memory actually held.
    return sizeof(ViewWindow) + rows.bytes() + record_numbers.capacity() * sizeof(std::uint64_t);
}

void RowIds::push_back(std::int64_t id) {
    // Ids take four bytes each until one doesn't fit. 4294967295 is the last that does; a larger
    // or negative id moves the whole list to the wide form, and later ids follow it there.
    if (wide_.empty() && id >= 0 && id <= std::numeric_limits<std::uint32_t>::max()) {
        narrow_.push_back(static_cast<std::uint32_t>(id));
        return;
    }
    if (wide_.empty()) {
        // Earlier ids are copied first, so their order and positions stay the same.
        wide_.assign(narrow_.begin(), narrow_.end());
        narrow_ = {};
    }
    wide_.push_back(id);
}

void RowIds::shrink_to_fit() {
    narrow_.shrink_to_fit();
    wide_.shrink_to_fit();
}

struct RowOrders::State {
    // Guards all the members below. The State functions don't lock; their callers already hold it.
    mutable std::mutex mutex;
    struct Window {
        std::shared_ptr<const ViewWindow> rows;
        // The size as counted on insertion, so that removal subtracts exactly what was added.
        std::size_t bytes = 0;
        std::uint64_t used = 0;
    };
    struct View {
        std::shared_ptr<const RowIds> ids;
        std::string db_key;
        std::uint64_t used = 0;
        // Keyed by select text and window index.
        std::map<std::pair<std::string, std::uint64_t>, Window> windows;
    };
    std::unordered_map<std::string, View> views;
    // Counts the ids alone; windows are counted in window_bytes.
    std::size_t bytes = 0;
    std::size_t window_bytes = 0;
    std::uint64_t clock = 0;
    // Never shrinks, like the count cache's: one counter per folder database seen in this process.
    std::unordered_map<std::string, std::uint64_t> generations;

    // Views must be removed through here, or the two byte totals would keep counting what is gone.
    void erase(std::unordered_map<std::string, View>::iterator it) {
        bytes -= it->second.ids->bytes();
        for (const auto& entry : it->second.windows) {
            window_bytes -= entry.second.bytes;
        }
        views.erase(it);
    }

    // Drops least recently used windows, of any view, until `incoming` more bytes fit.
    void make_room_for_window(std::size_t incoming) {
        while (window_bytes + incoming > RowOrders::window_budget_bytes) {
            View* owner = nullptr;
            decltype(View::windows)::iterator oldest;
            for (auto& view : views) {
                for (auto it = view.second.windows.begin(); it != view.second.windows.end(); ++it) {
                    if (owner == nullptr || it->second.used < oldest->second.used) {
                        owner = &view.second;
                        oldest = it;
                    }
                }
            }
            // No window is left to drop. put_window has already turned away any window larger than
            // the whole budget.
            if (owner == nullptr) {
                return;
            }
            window_bytes -= oldest->second.bytes;
            owner->windows.erase(oldest);
        }
    }
};

// Copies of a RowOrders share this state. The methods are const because they change what the
// pointer refers to, not the pointer.
RowOrders::RowOrders() : state_(std::make_shared<State>()) {}

std::shared_ptr<const RowIds> RowOrders::get(const std::string& key) const {
    std::lock_guard lock(state_->mutex);
    auto it = state_->views.find(key);
    if (it == state_->views.end()) {
        return nullptr;
    }
    // Reading counts as use. The returned pointer keeps the ids alive even if the view is evicted
    // afterwards.
    it->second.used = ++state_->clock;
    return it->second.ids;
}

std::uint64_t RowOrders::generation(std::string_view db_key) const {
    std::lock_guard lock(state_->mutex);
    // Also registers the database, so that forget can find it later.
    return state_->generations.try_emplace(std::string(db_key), 0).first->second;
}

bool RowOrders::put(std::string key, std::shared_ptr<const RowIds> ids, std::string_view db_key,
                    std::uint64_t generation) const {
    const std::size_t bytes = ids->bytes();
    if (bytes > budget_bytes) {
        return false;
    }
    std::lock_guard lock(state_->mutex);
    State& s = *state_;
    // The ids were computed from data that has changed since the caller read the generation. With
    // 4 read and 5 here, they are refused.
    if (s.generations.try_emplace(std::string(db_key), 0).first->second != generation) {
        return false;
    }
    // Removed before the room is measured, so the old ids aren't counted along with the new. Its
    // windows go too, as they belong to the old order.
    if (auto old = s.views.find(key); old != s.views.end()) {
        s.erase(old);
    }
    // Stops one short of max_views to leave a place for the new view.
    while (!s.views.empty() && (s.bytes + bytes > budget_bytes || s.views.size() >= max_views)) {
        auto oldest = std::min_element(s.views.begin(), s.views.end(), [](const auto& a, const auto& b) {
            return a.second.used < b.second.used;
        });
        s.erase(oldest);
    }
    s.bytes += bytes;
    s.views.insert_or_assign(std::move(key), State::View{std::move(ids), std::string(db_key), ++s.clock, {}});
    return true;
}

std::shared_ptr<const ViewWindow> RowOrders::window(const std::string& key, const std::string& select,
                                                    std::uint64_t index) const {
    std::lock_guard lock(state_->mutex);
    auto view = state_->views.find(key);
    if (view == state_->views.end()) {
        return nullptr;
    }
    auto it = view->second.windows.find({select, index});
    if (it == view->second.windows.end()) {
        return nullptr;
    }
    it->second.used = ++state_->clock;
    return it->second.rows;
}

void RowOrders::put_window(const std::string& key, const std::shared_ptr<const RowIds>& ids,
                           const std::string& select, std::uint64_t index,
                           std::shared_ptr<const ViewWindow> window) const {
    const std::size_t bytes = window->bytes();
    if (bytes > window_budget_bytes) {
        return;
    }
    std::lock_guard lock(state_->mutex);
    State& s = *state_;
    auto view = s.views.find(key);
    // Compares pointers, not contents: the view may have been dropped or replaced while the window
    // was being read.
    if (view == s.views.end() || view->second.ids != ids) {
        return;
    }
    if (auto old = view->second.windows.find({select, index}); old != view->second.windows.end()) {
        s.window_bytes -= old->second.bytes;
        view->second.windows.erase(old);
    }
    // May drop windows of this same view but no view itself, so the iterator `view` stays valid.
    s.make_room_for_window(bytes);
    s.window_bytes += bytes;
    view->second.windows.emplace(std::make_pair(select, index),
                                 State::Window{std::move(window), bytes, ++s.clock});
}

void RowOrders::drop(const std::string& key) const {
    std::lock_guard lock(state_->mutex);
    if (auto it = state_->views.find(key); it != state_->views.end()) {
        state_->erase(it);
    }
}

void RowOrders::invalidate(std::string_view db_key) const {
    std::lock_guard lock(state_->mutex);
    // Raised even when nothing is cached, so that ids still being computed are refused by put.
    ++state_->generations[std::string(db_key)];
    for (auto it = state_->views.begin(); it != state_->views.end();) {
        // Taken first because erasing makes `it` invalid.
        auto next = std::next(it);
        if (it->second.db_key == db_key) {
            state_->erase(it);
        }
        it = next;
    }
}

void RowOrders::forget(const std::function<bool(std::string_view db_key)>& gone) const {
    // The predicate runs outside the lock, as in the count cache.
    std::vector<std::string> known;
    {
        std::lock_guard lock(state_->mutex);
        for (const auto& entry : state_->generations) {
            known.push_back(entry.first);
        }
    }
    // Leaves the databases that the predicate reports as gone.
    std::erase_if(known, [&](const std::string& db_key) { return !gone(db_key); });
    for (const auto& db_key : known) {
        // Drops their views but keeps the counter, so ids computed earlier are still refused if
        // the same key comes back.
        invalidate(db_key);
    }
}

std::size_t RowOrders::size() const {
    std::lock_guard lock(state_->mutex);
    return state_->views.size();
}

std::size_t RowOrders::window_count() const {
    std::lock_guard lock(state_->mutex);
    std::size_t count = 0;
    for (const auto& view : state_->views) {
        count += view.second.windows.size();
    }
    return count;
}
