#pragma once

#include "analytics/lang/commands/append/append_command.hpp"
#include "analytics/lang/commands/command_parser.hpp"

namespace analytics::commands {

struct AppendCommandParser : CommandParser {
    // APPEND, table names (words or quoted texts; commas anywhere among them are passed over), then
    // the generic clauses in any order. The first other token ends the command.
    static Parsed<AppendCommand> parse_command(TokenStream& tokens);
};

} // namespace analytics::commands
