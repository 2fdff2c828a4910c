#pragma once

#include "analytics/lang/commands/command_parser.hpp"
#include "analytics/lang/commands/open/open_command.hpp"

namespace analytics::commands {

struct OpenCommandParser : CommandParser {
    // OPEN, the table, an optional FORMAT directly after it, then the other options in any order,
    // each once. A repeated option, or FORMAT anywhere else, ends the command.
    static Parsed<OpenCommand> parse_command(TokenStream& tokens);
};

} // namespace analytics::commands
