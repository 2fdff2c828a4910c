#pragma once

#include "analytics/lang/commands/command_parser.hpp"
#include "analytics/lang/commands/verify/verify_command.hpp"

namespace analytics::commands {

struct VerifyCommandParser : CommandParser {
    // VERIFY FIELDS, then ALL or names (quoted or bare), then ERRORLIMIT and the generic clauses in
    // any order. The first other token ends the command.
    static Parsed<VerifyCommand> parse_command(TokenStream& tokens);
};

} // namespace analytics::commands
