#pragma once

#include "analytics/lang/commands/command_parser.hpp"
#include "analytics/lang/commands/display/display_command.hpp"

namespace analytics::commands {

struct DisplayCommandParser : CommandParser {
    // DISPLAY and at most one more token, which chooses what is shown.
    static Parsed<DisplayCommand> parse_command(TokenStream& tokens);
};

} // namespace analytics::commands
