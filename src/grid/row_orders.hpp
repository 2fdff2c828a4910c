#pragma once
// The row ids of filtered or sorted grid views in view order, so that paging through one view sorts
// it once and every later page is a slice of the list and a read of its rows by id. Keys are built
// like the count cache's (the database key, the byte 0x01, the table and the view's statement with
// its parameters); a command that changed a database drops that database's lists. Memory is bounded:
// a list larger than the budget is never kept, and the least recently used lists go first.
//
// Reading rows by id costs the engine about a scan of the table whatever the number of ids, so a
// view also keeps its pages' rows as rendered, a window of consecutive positions at a time: one
// read serves every page that falls in the window, and scrolling on costs one read per window.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "grid/page_rows.hpp"

// Row ids in view order, four bytes each while every id fits, eight once one does not.
class RowIds {
  public:
    void push_back(std::int64_t id);
    std::size_t size() const { return wide_.empty() ? narrow_.size() : wide_.size(); }
    std::int64_t operator[](std::size_t i) const {
        return wide_.empty() ? static_cast<std::int64_t>(narrow_[i]) : wide_[i];
    }
    std::size_t bytes() const { return narrow_.capacity() * sizeof(std::uint32_t) + wide_.capacity() * 8; }
    void shrink_to_fit();

  private:
    std::vector<std::uint32_t> narrow_;
    std::vector<std::int64_t> wide_;
};

// The rendered rows of the positions [index * RowOrders::window_rows, ...) of a view, as its pages
// show them (the select list is part of what names a window).
struct ViewWindow {
    query_engine::PageRows rows;
    std::vector<std::uint64_t> record_numbers;
    // The table's row count when the rows were read: another count means rows came or went.
    std::uint64_t table_rows = 0;
    std::size_t bytes() const;
};

class RowOrders {
  public:
    static constexpr std::size_t budget_bytes = std::size_t{256} << 20;
    static constexpr std::size_t max_views = 32;
    static constexpr std::uint64_t window_rows = 8192;
    static constexpr std::size_t window_budget_bytes = std::size_t{96} << 20;

    // A cheap handle: copies share one store.
    RowOrders();

    std::shared_ptr<const RowIds> get(const std::string& key) const;
    // As the count cache's: read before building a list, handed back to `put`, so that a list built
    // across a change of the database is never kept.
    std::uint64_t generation(std::string_view db_key) const;
    // Keeps the list unless it is over the budget or the database changed since `generation`.
    bool put(std::string key, std::shared_ptr<const RowIds> ids, std::string_view db_key,
             std::uint64_t generation) const;
    // Drops one list and its windows (found stale by the caller).
    void drop(const std::string& key) const;

    std::shared_ptr<const ViewWindow> window(const std::string& key, const std::string& select,
                                             std::uint64_t index) const;
    // Kept only while `ids` is still the view's list, so that rows read through a list that was
    // replaced or dropped meanwhile are never served.
    void put_window(const std::string& key, const std::shared_ptr<const RowIds>& ids,
                    const std::string& select, std::uint64_t index,
                    std::shared_ptr<const ViewWindow> window) const;
    void invalidate(std::string_view db_key) const;
    void forget(const std::function<bool(std::string_view db_key)>& gone) const;

    std::size_t size() const;
    std::size_t window_count() const;

  private:
    struct State;
    std::shared_ptr<State> state_;
};
