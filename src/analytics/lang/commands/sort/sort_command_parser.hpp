#pragma once

#include "analytics/lang/commands/command_parser.hpp"
#include "analytics/lang/commands/sort/sort_command.hpp"

namespace analytics::commands {

struct SortCommandParser : CommandParser {
    // SORT ON ALL or keys, then FIELDS and the generic clauses in any order. The first other token
    // ends the command.
    static Parsed<SortCommand> parse_command(TokenStream& tokens);
};

} // namespace analytics::commands
