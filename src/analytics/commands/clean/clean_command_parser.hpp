#pragma once

#include "analytics/commands/command_parser.hpp"

namespace analytics::commands {

// CLEAN is recognised by dispatch; its grammar arrives with its command family, and until then it
// is answered as not supported.
struct CleanCommand {
    bool operator==(const CleanCommand &) const = default;
};

struct CleanCommandParser : UnsupportedCommandParser<CleanCommand> {};

} // namespace analytics::commands
