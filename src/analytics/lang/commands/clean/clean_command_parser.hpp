#pragma once

#include "analytics/lang/commands/clean/clean_command.hpp"
#include "analytics/lang/commands/command_parser.hpp"

namespace analytics::commands {

struct CleanCommandParser : CommandParser {
    // CLEAN, ALL or an optional ON with ALL or a field list, then REMOVE texts, TRIM, NUMERIC,
    // AUGMENT and the scope and output clauses in any order. A repeated TRIM, NUMERIC or AUGMENT, or
    // any other token, ends the command.
    static Parsed<CleanCommand> parse_command(TokenStream& tokens);
};

} // namespace analytics::commands
