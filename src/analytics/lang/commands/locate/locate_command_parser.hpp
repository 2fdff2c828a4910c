#pragma once

#include "analytics/lang/commands/command_parser.hpp"
#include "analytics/lang/commands/locate/locate_command.hpp"

namespace analytics::commands {

struct LocateCommandParser : CommandParser {
    // LOCATE RECORD n, or LOCATE IF condition with WHILE, FIRST and NEXT in any order (a later one
    // replaces an earlier one of its kind).
    static Parsed<LocateCommand> parse_command(TokenStream& tokens);
};

} // namespace analytics::commands
