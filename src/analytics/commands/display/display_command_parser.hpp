#pragma once

#include "analytics/commands/command_parser.hpp"

namespace analytics::commands {

// DISPLAY is recognised by dispatch; its grammar arrives with its command family, and until then it
// is answered as not supported.
struct DisplayCommand {
    bool operator==(const DisplayCommand &) const = default;
};

struct DisplayCommandParser : UnsupportedCommandParser<DisplayCommand> {};

} // namespace analytics::commands
