#pragma once

#include "analytics/lang/commands/command_parser.hpp"
#include "analytics/lang/commands/gaps/gaps_command.hpp"

namespace analytics::commands {

struct GapsCommandParser : CommandParser {
    // GAPS [ON] key [D|DESC|ASC], then in any order MISSING [n], EVERY n unit, BY fields, the
    // listing modes, UNFORMATTED and the scope and output clauses. The first other token ends it.
    static Parsed<GapsCommand> parse_command(TokenStream& tokens);
};

} // namespace analytics::commands
