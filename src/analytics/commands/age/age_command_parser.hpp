#pragma once

#include "analytics/commands/command_parser.hpp"

namespace analytics::commands {

// AGE is recognised by dispatch; its grammar arrives with its command family, and until then it
// is answered as not supported.
struct AgeCommand {
    bool operator==(const AgeCommand &) const = default;
};

struct AgeCommandParser : UnsupportedCommandParser<AgeCommand> {};

} // namespace analytics::commands
