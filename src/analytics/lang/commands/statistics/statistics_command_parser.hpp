#pragma once

#include "analytics/lang/commands/command_parser.hpp"
#include "analytics/lang/commands/statistics/statistics_command.hpp"

namespace analytics::commands {

struct StatisticsCommandParser : CommandParser {
    // STATISTICS [ON] ALL | items, then STD, MODMEDQ, NULLCOUNT, DISTINCTCOUNT, VARIANCE, NUMBER n and
    // the scope clauses, TO and APPEND in any order. A repeated option ends the command.
    static Parsed<StatisticsCommand> parse_command(TokenStream& tokens);
};

} // namespace analytics::commands
