#pragma once

#include "analytics/commands/command_parser.hpp"

namespace analytics::commands {

// GAPS is recognised by dispatch; its grammar arrives with its command family, and until then it
// is answered as not supported.
struct GapsCommand {
    bool operator==(const GapsCommand &) const = default;
};

struct GapsCommandParser : UnsupportedCommandParser<GapsCommand> {};

} // namespace analytics::commands
