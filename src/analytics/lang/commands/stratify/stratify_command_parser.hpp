#pragma once

#include "analytics/lang/commands/command_parser.hpp"
#include "analytics/lang/commands/stratify/stratify_command.hpp"

namespace analytics::commands {

struct StratifyCommandParser : CommandParser {
    // STRATIFY [ON] subject, then MINIMUM, MAXIMUM, INTERVALS n, FREE boundaries and the clauses
    // CLASSIFY shares, in any order. A second MINIMUM or MAXIMUM ends the command.
    static Parsed<StratifyCommand> parse_command(TokenStream& tokens);
};

} // namespace analytics::commands
