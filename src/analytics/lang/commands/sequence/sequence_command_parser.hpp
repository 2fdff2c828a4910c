#pragma once

#include "analytics/lang/commands/command_parser.hpp"
#include "analytics/lang/commands/sequence/sequence_command.hpp"

namespace analytics::commands {

struct SequenceCommandParser : CommandParser {
    // SEQUENCE [ON] [FIELDS] ALL or keys, then each at most once and in any order: UNFORMATTED,
    // ERRORLIMIT n, ORDER keys, PRESORT, IF, WHILE, FIRST or NEXT, TO and APPEND. A repeated
    // UNFORMATTED, ERRORLIMIT or ORDER, and any other token, ends the command.
    static Parsed<SequenceCommand> parse_command(TokenStream& tokens);
};

} // namespace analytics::commands
