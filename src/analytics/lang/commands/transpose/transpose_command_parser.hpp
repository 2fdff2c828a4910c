#pragma once

#include "analytics/lang/commands/command_parser.hpp"
#include "analytics/lang/commands/transpose/transpose_command.hpp"

namespace analytics::commands {

struct TransposeCommandParser : CommandParser {
    // TRANSPOSE, then OPEN, FIRST, NEXT, TO and APPEND in any order. Any other token ends the
    // command.
    static Parsed<TransposeCommand> parse_command(TokenStream& tokens);
};

} // namespace analytics::commands
