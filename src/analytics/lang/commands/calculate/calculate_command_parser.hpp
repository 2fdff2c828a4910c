#pragma once

#include "analytics/lang/commands/calculate/calculate_command.hpp"
#include "analytics/lang/commands/command_parser.hpp"

namespace analytics::commands {

struct CalculateCommandParser : CommandParser {
    // CALCULATE, then expressions separated by commas, each optionally named with AS. No clauses.
    static Parsed<CalculateCommand> parse_command(TokenStream& tokens);
};

} // namespace analytics::commands
