#pragma once

#include <string>

#include "analytics/lang/commands/command_parser.hpp"
#include "analytics/lang/commands/pivot/pivot_command.hpp"

namespace analytics::commands {

struct PivotCommandParser : CommandParser {
    // PIVOT, then ROWS items, COLUMNS items, VALUES entries, ON field, NOSUBTOTALS, NOGRANDTOTAL and
    // the scope and output clauses in any order. PIVOT takes every token that follows it: any other
    // token fails the command.
    static Parsed<PivotCommand> parse_command(TokenStream& tokens);
    // A refusal placed at the cursor, naming the token there.
    static error::ParseError engine_error(const TokenStream& tokens, std::string message);
};

} // namespace analytics::commands
