#pragma once
// Every back-end operation answers its value or one user-facing English message.
#include <expected>
#include <string>
#include <utility>

struct Error {
    std::string message;
};

template <class T = void>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string message) {
    return std::unexpected(Error{std::move(message)});
}
