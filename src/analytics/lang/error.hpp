#pragma once

#include <cstddef>
#include <expected>
#include <string>

#include <nlohmann/json.hpp>

#include "base/error.hpp"

namespace analytics::error {

// The failure of a command run as the interface sees it: a message and the stretch of the command
// text it is about. Offsets count characters (Unicode scalar values), never bytes; start and end
// both 0 mean the failure has no place in the text.
struct CommandError {
    std::string message;
    std::size_t start = 0;
    std::size_t end = 0;

    CommandError() = default;
    // A stretch is never reversed: an end before the start is raised to the start.
    CommandError(std::string message, std::size_t start, std::size_t end);

    static CommandError general(std::string message);
    // A failure of the storage and engine layers below, which has no place in the command text.
    CommandError(::Error error) : message(std::move(error.message)) {}

    // "{message} (at {start}..{end})"
    std::string to_string() const;
    // Object keys come out sorted ("end", "message", "start"); readers go by key.
    nlohmann::json to_json() const;

    bool operator==(const CommandError&) const = default;
};

void to_json(nlohmann::json& out, const CommandError& error);

// A failed result for a failure with no place in the text.
inline std::unexpected<CommandError> general(std::string message) {
    return std::unexpected(CommandError::general(std::move(message)));
}

} // namespace analytics::error
