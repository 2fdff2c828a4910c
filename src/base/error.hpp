#pragma once
// Every back-end operation answers its value or one user-facing English message.
#include <expected>
#include <string>
#include <utility>

struct Error {
    std::string message;
};

template <class T = void> using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string message) { return std::unexpected(Error{std::move(message)}); }

// Hands the error of a failed result on unchanged: `return forward_error(std::move(rows));` where
// `rows` failed and the caller's own result takes the same error type.
template <class Failed> auto forward_error(Failed&& failed) {
    return std::unexpected(std::forward<Failed>(failed).error());
}

// The value of a successful result, or a return from the enclosing function with the error of a
// failed one, which the function's own error type takes (the layer above converts it implicitly):
// `auto rows = TRY(conn.query(sql));`, or `TRY(conn.execute(sql));` for a result without a value.
// A GNU statement expression, which GCC and Clang both take; `__extension__` keeps -Wpedantic quiet.
#define TRY(...)                                                                                             \
    __extension__({                                                                                          \
        auto tessra_try_result_ = (__VA_ARGS__);                                                             \
        if (!tessra_try_result_) {                                                                           \
            return std::unexpected(std::move(tessra_try_result_).error());                                   \
        }                                                                                                    \
        *std::move(tessra_try_result_);                                                                      \
    })
