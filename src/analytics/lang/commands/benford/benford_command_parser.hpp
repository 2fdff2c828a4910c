#pragma once

#include "analytics/lang/commands/benford/benford_command.hpp"
#include "analytics/lang/commands/command_parser.hpp"

namespace analytics::commands {

struct BenfordCommandParser : CommandParser {
    // BENFORD [ON] field, then LEADING n, BOUNDS, HEADER text, FOOTER text and the scope and output
    // clauses in any order. A second BOUNDS, HEADER or FOOTER ends the command.
    static Parsed<BenfordCommand> parse_command(TokenStream& tokens);
    // The refusal of a LEADING value, placed at the cursor.
    static error::ParseError engine_error(const TokenStream& tokens);
};

} // namespace analytics::commands
