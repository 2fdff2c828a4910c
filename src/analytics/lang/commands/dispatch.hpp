#pragma once
// Reading command texts: the first token of a statement picks its command's parser.
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "analytics/lang/commands/error.hpp"
#include "analytics/lang/commands/token_stream.hpp"
#include "analytics/lang/commands/types.hpp"
#include "analytics/lang/error.hpp"

namespace analytics::commands {

// Hands the stream to the parser of the command keyword under the cursor.
std::expected<Command, error::ErrorResponse> parse_next(TokenStream& tokens);

// Parses a text that must hold exactly one command.
std::expected<Command, analytics::error::CommandError> parse(std::string_view text);

// One statement of a run, read once: its text and its command.
struct Statement {
    std::string text; // the whole text when it holds one statement
    Command command;
};

// Reads a text of one or more commands. A text of one statement is read as `parse` reads it; in a
// text of several, every statement's places count from its own start, and a statement that does
// not read makes the whole text fail as `parse` fails on it ("Unexpected trailing token" after the
// first statement), so nothing of a broken script runs.
std::expected<std::vector<Statement>, analytics::error::CommandError> parse_script(std::string_view text);

// True for the 32 keywords that begin a command.
bool starts_command(token::Kind kind);

} // namespace analytics::commands
