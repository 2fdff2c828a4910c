#pragma once

#include <vector>

#include "analytics/lang/commands/command_parser.hpp"
#include "analytics/lang/commands/count/count_command.hpp"

namespace analytics::commands {

struct CountCommandParser : CommandParser {
    // COUNT, then IF, WHILE, FIRST and NEXT in any order, each at most once, FIRST and NEXT not
    // together. Any other token ends the command.
    static Parsed<CountCommand> parse_command(TokenStream& tokens);

    // The scope clauses of COUNT, which TOTAL shares: read while the current token is IF, WHILE,
    // FIRST or NEXT. A repeated clause fails at its keyword, which is left unconsumed.
    static Parsed<Scope> parse_scope(TokenStream& tokens);
};

} // namespace analytics::commands
