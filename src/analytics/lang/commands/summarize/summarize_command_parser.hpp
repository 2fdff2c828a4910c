#pragma once

#include "analytics/lang/commands/command_parser.hpp"
#include "analytics/lang/commands/summarize/summarize_command.hpp"

namespace analytics::commands {

struct SummarizeCommandParser : CommandParser {
    // SUMMARIZE ON items, then SUBTOTAL, OTHER, MODMEDQ, STDEV, CPERCENT and the scope, output,
    // STATISTICS and PRESORT clauses in any order. A second MODMEDQ, STDEV, CPERCENT or OTHER ends
    // the command.
    static Parsed<SummarizeCommand> parse_command(TokenStream& tokens);
};

} // namespace analytics::commands
