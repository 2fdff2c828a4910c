#pragma once

#include "analytics/lang/commands/command_parser.hpp"
#include "analytics/lang/commands/extract/extract_command.hpp"

namespace analytics::commands {

struct ExtractCommandParser : CommandParser {
    // EXTRACT (or LIST), an optional RECORD or FIELDS choice directly after it, then the generic
    // clauses. The first token that is no clause ends the command.
    static Parsed<ExtractCommand> parse_command(TokenStream& tokens);
};

} // namespace analytics::commands
