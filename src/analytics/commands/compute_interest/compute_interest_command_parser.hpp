#pragma once

#include "analytics/commands/command_parser.hpp"

namespace analytics::commands {

// COMPUTE is recognised by dispatch; its grammar arrives with its command family, and until then it
// is answered as not supported.
struct ComputeCommand {
    bool operator==(const ComputeCommand &) const = default;
};

struct ComputeCommandParser : UnsupportedCommandParser<ComputeCommand> {};

} // namespace analytics::commands
