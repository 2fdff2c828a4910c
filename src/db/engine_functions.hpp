#pragma once
// Scalar functions the application adds to every database it opens. The engine's own `levenshtein`
// counts bytes, so a name with an accented letter would be judged by its encoding; the fuzzy
// matching commands compare texts character by character instead.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include <duckdb.h>

#include "base/error.hpp"
#include "db/database.hpp"

namespace db {

// The name the SQL of the fuzzy commands calls: (VARCHAR, VARCHAR) -> BIGINT, NULL for a NULL text.
inline constexpr std::string_view levenshtein_function = "tessra_levenshtein";

// The edit distance of two UTF-8 texts counted in Unicode scalar values.
std::uint64_t levenshtein_chars(std::string_view a, std::string_view b);

// One scalar function of the application's own, as the engine is told of it.
struct ScalarFunction {
    std::string_view name;
    std::vector<duckdb_type> parameters;
    // Any number of further arguments of this type after the parameters.
    duckdb_type varargs = DUCKDB_TYPE_INVALID;
    duckdb_type returns = DUCKDB_TYPE_INVALID;
    duckdb_scalar_function_t body = nullptr;
    // A function whose work is what it leaves behind must be called for every row, never folded.
    bool is_volatile = false;
    // Handed to `body` through duckdb_scalar_function_get_extra_info; `drop_extra` frees it with the
    // function.
    void* extra = nullptr;
    duckdb_delete_callback_t drop_extra = nullptr;
};

// Registers one function on a connection outside any transaction; it is then visible to every
// connection of that database.
Result<> register_scalar_function(duckdb_connection connection, const ScalarFunction& function);

// The state a family of functions shares on one database (`State` has a `std::mutex mutex` and a
// `bool registered`), made on first use, when the functions are registered. Each function is handed
// a `std::shared_ptr<State>*` as its extra info, so the state lives as long as the functions.
template <class State>
Result<std::shared_ptr<State>> functions_state(Connection& conn, std::string_view key,
                                               std::vector<ScalarFunction> functions) {
    auto state = conn.database()->template memo<State>(key);
    std::lock_guard lock(state->mutex);
    if (state->registered) {
        return state;
    }
    // A connection of its own: the caller's may be inside a transaction.
    auto fresh = TRY(conn.clone());
    for (ScalarFunction& function : functions) {
        function.extra = new std::shared_ptr<State>(state);
        function.drop_extra = [](void* held) { delete static_cast<std::shared_ptr<State>*>(held); };
        TRY(register_scalar_function(fresh.raw(), function));
    }
    state->registered = true;
    return state;
}

// Registers the functions on a fresh connection of a newly opened database (not inside a
// transaction); they are then visible to every connection of that database.
Result<> register_engine_functions(duckdb_connection connection);

} // namespace db
