#pragma once

#include "analytics/lang/commands/command_parser.hpp"
#include "analytics/lang/commands/duplicates/duplicates_command.hpp"

namespace analytics::commands {

struct DuplicatesCommandParser : CommandParser {
    // DUPLICATES ON ALL or keys, then OTHER, ADDGROUP and the generic clauses in any order. The
    // first other token ends the command.
    static Parsed<DuplicatesCommand> parse_command(TokenStream& tokens);
};

} // namespace analytics::commands
