#pragma once

#include "analytics/commands/command_parser.hpp"

namespace analytics::commands {

// APPEND is recognised by dispatch; its grammar arrives with its command family, and until then it
// is answered as not supported.
struct AppendCommand {
    bool operator==(const AppendCommand &) const = default;
};

struct AppendCommandParser : UnsupportedCommandParser<AppendCommand> {};

} // namespace analytics::commands
