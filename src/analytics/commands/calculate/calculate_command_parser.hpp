#pragma once

#include "analytics/commands/command_parser.hpp"

namespace analytics::commands {

// CALCULATE is recognised by dispatch; its grammar arrives with its command family, and until then it
// is answered as not supported.
struct CalculateCommand {
    bool operator==(const CalculateCommand &) const = default;
};

struct CalculateCommandParser : UnsupportedCommandParser<CalculateCommand> {};

} // namespace analytics::commands
