#pragma once

#include <expected>
#include <string_view>
#include <vector>

#include "analytics/commands/error.hpp"
#include "analytics/commands/token_stream.hpp"
#include "analytics/commands/types.hpp"
#include "analytics/error.hpp"

namespace analytics::commands {

// Hands the stream to the parser of the command keyword under the cursor.
std::expected<Command, error::ErrorResponse> parse_next(TokenStream &tokens);

// Parses a text that must hold exactly one command.
std::expected<Command, analytics::error::CommandError> parse(std::string_view text);

// Cuts a text of several commands into the text of each statement, slices of `text`: a statement
// ends where its command's parser stops, whatever the line layout.
std::expected<std::vector<std::string_view>, analytics::error::CommandError>
script_parts(std::string_view text);

// True for the 32 keywords that begin a command.
bool starts_command(token::Kind kind);

} // namespace analytics::commands
