#pragma once

#include "analytics/lang/commands/command_parser.hpp"
#include "analytics/lang/commands/define_field/define_field_command.hpp"

namespace analytics::commands {

struct DefineFieldCommandParser : CommandParser {
    // DEFINE FIELD name COMPUTED, the values (each optionally followed by IF and a condition; the
    // first without IF is the default and ends them), then an optional TO and an optional OPEN.
    static Parsed<DefineFieldCommand> parse_command(TokenStream& tokens);
};

} // namespace analytics::commands
