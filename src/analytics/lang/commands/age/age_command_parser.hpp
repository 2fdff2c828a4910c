#pragma once

#include <string>

#include "analytics/lang/commands/age/age_command.hpp"
#include "analytics/lang/commands/command_parser.hpp"

namespace analytics::commands {

struct AgeCommandParser : CommandParser {
    // AGE ON field, then CUTOFF, TO (never a table) and the shared clauses in any order.
    static Parsed<AgeCommand> parse_command(TokenStream& tokens);
    // The date after CUTOFF, YYMMDD or YYYYMMDD, as YYYY-MM-DD.
    static Parsed<std::string> parse_cutoff(TokenStream& tokens);
};

} // namespace analytics::commands
