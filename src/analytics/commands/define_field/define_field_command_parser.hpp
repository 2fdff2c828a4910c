#pragma once

#include "analytics/commands/command_parser.hpp"

namespace analytics::commands {

// DEFINE FIELD is recognised by dispatch; its grammar arrives with its command family, and until then it
// is answered as not supported.
struct DefineFieldCommand {
    bool operator==(const DefineFieldCommand &) const = default;
};

struct DefineFieldCommandParser : UnsupportedCommandParser<DefineFieldCommand> {};

} // namespace analytics::commands
