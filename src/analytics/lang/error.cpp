/*
 * Builds the errors a command reports and writes them out as plain text or as JSON.
 */
#include "analytics/lang/error.hpp"

#include <algorithm>
#include <utility>

namespace analytics::error {

CommandError::CommandError(std::string message, std::size_t start, std::size_t end)
    : message(std::move(message)), start(start), end(std::max(start, end)) {}

CommandError CommandError::general(std::string message) { return CommandError(std::move(message), 0, 0); }

std::string CommandError::to_string() const {
    return message + " (at " + std::to_string(start) + ".." + std::to_string(end) + ")";
}

nlohmann::json CommandError::to_json() const {
    return nlohmann::json{{"message", message}, {"start", start}, {"end", end}};
}

// nlohmann::json finds this overload by argument-dependent lookup, so a CommandError can be
// assigned to a json value directly.
void to_json(nlohmann::json& out, const CommandError& error) { out = error.to_json(); }

} // namespace analytics::error
