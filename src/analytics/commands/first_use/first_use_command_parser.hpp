#pragma once

#include "analytics/commands/command_parser.hpp"

namespace analytics::commands {

// FIRSTUSE is recognised by dispatch; its grammar arrives with its command family, and until then it
// is answered as not supported.
struct FirstUseCommand {
    bool operator==(const FirstUseCommand &) const = default;
};

struct FirstUseCommandParser : UnsupportedCommandParser<FirstUseCommand> {};

} // namespace analytics::commands
