#pragma once

#include "analytics/commands/command_parser.hpp"

namespace analytics::commands {

// STRATIFY is recognised by dispatch; its grammar arrives with its command family, and until then it
// is answered as not supported.
struct StratifyCommand {
    bool operator==(const StratifyCommand &) const = default;
};

struct StratifyCommandParser : UnsupportedCommandParser<StratifyCommand> {};

} // namespace analytics::commands
