#pragma once
// Totals of filtered, searched or sorted grid views, so that paging through one view counts its
// rows once. Every key begins with the database key and the byte 0x01, which lets a command that
// changed a folder database drop exactly that database's totals.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class CountCache {
  public:
    static constexpr std::size_t capacity = 512;
    static constexpr char separator = '\x01';

    // A cheap handle: copies share one map.
    CountCache();

    std::optional<std::uint64_t> get(const std::string& key) const;

    // The database's invalidation count. A caller reads it before it starts counting and hands it
    // back to `put`, so a total counted across an invalidation is never stored.
    std::uint64_t generation(std::string_view db_key) const;

    // Stores the total unless the database was invalidated since `generation` was read. A full
    // cache is emptied whole first; there is no eviction order to keep. Answers whether it stored.
    bool put(std::string key, std::uint64_t total, std::string_view db_key, std::uint64_t generation) const;

    // Drops every total of one database; keys of a database whose path merely starts with the
    // same text stay, because the separator follows the whole key.
    void invalidate(std::string_view db_key) const;

    // Drops every total of the databases `gone` selects (a deleted folder or workspace), and makes
    // counts still running on them unstorable, so a database re-created at the same path starts
    // clean.
    void forget(const std::function<bool(std::string_view db_key)>& gone) const;

    std::size_t size() const;

  private:
    struct State;
    std::shared_ptr<State> state_;
};
