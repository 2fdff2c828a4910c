#pragma once
// The windows of record numbers that sampling runs fill through an engine function of their own.
// Each run opens its window under a fresh token and passes the token in its statement, so the
// function finds the window of the run that called it even when several runs read at once.
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

#include <duckdb.h>

namespace analytics::commands {

template <class Window> struct WindowsByToken {
    std::mutex mutex;
    bool registered = false; // the engine knows the function (db::functions_state)
    std::unordered_map<std::int64_t, Window*> open;
    std::int64_t next = 0;

    // The windows a function was registered with by db::functions_state.
    static WindowsByToken& of(duckdb_function_info info) {
        return **static_cast<std::shared_ptr<WindowsByToken>*>(duckdb_scalar_function_get_extra_info(info));
    }

    // The window that the token in the chunk's first column names, or null when none is open under it.
    Window* named(duckdb_data_chunk input) {
        duckdb_vector tokens = duckdb_data_chunk_get_vector(input, 0);
        if (!duckdb_validity_row_is_valid(duckdb_vector_get_validity(tokens), 0)) {
            return nullptr;
        }
        const auto token = static_cast<const std::int64_t*>(duckdb_vector_get_data(tokens))[0];
        std::lock_guard lock(mutex);
        auto found = open.find(token);
        return found == open.end() ? nullptr : found->second;
    }

    // A window open under a fresh token for as long as this lives.
    class Opened {
      public:
        Opened(WindowsByToken& windows, Window& window) : windows_(windows) {
            std::lock_guard lock(windows_.mutex);
            token_ = ++windows_.next;
            windows_.open.emplace(token_, &window);
        }
        ~Opened() {
            std::lock_guard lock(windows_.mutex);
            windows_.open.erase(token_);
        }
        Opened(const Opened&) = delete;
        Opened& operator=(const Opened&) = delete;

        std::int64_t token() const { return token_; }

      private:
        WindowsByToken& windows_;
        std::int64_t token_ = 0;
    };
};

} // namespace analytics::commands
