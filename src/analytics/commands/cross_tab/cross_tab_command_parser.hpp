#pragma once

#include "analytics/commands/command_parser.hpp"

namespace analytics::commands {

// CROSSTAB is recognised by dispatch; its grammar arrives with its command family, and until then it
// is answered as not supported.
struct CrossTabCommand {
    bool operator==(const CrossTabCommand &) const = default;
};

struct CrossTabCommandParser : UnsupportedCommandParser<CrossTabCommand> {};

} // namespace analytics::commands
