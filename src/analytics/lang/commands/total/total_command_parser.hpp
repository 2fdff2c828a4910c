#pragma once

#include "analytics/lang/commands/command_parser.hpp"
#include "analytics/lang/commands/total/total_command.hpp"

namespace analytics::commands {

struct TotalCommandParser : CommandParser {
    // TOTAL [FIELDS] ALL | items, then the scope clauses of COUNT.
    static Parsed<TotalCommand> parse_command(TokenStream& tokens);
};

} // namespace analytics::commands
