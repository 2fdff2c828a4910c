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
