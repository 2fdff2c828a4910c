#pragma once

#include "analytics/lang/commands/command_parser.hpp"
#include "analytics/lang/commands/cross_tab/cross_tab_command.hpp"

namespace analytics::commands {

struct CrossTabCommandParser : CommandParser {
    // CROSSTAB [ON] items COLUMNS field, then COUNT, SUBTOTAL and the scope and output clauses in
    // any order.
    static Parsed<CrossTabCommand> parse_command(TokenStream& tokens);
};

} // namespace analytics::commands
