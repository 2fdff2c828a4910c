#pragma once

#include "analytics/commands/command_parser.hpp"

namespace analytics::commands {

// PIVOT is recognised by dispatch; its grammar arrives with its command family, and until then it
// is answered as not supported.
struct PivotCommand {
    bool operator==(const PivotCommand &) const = default;
};

struct PivotCommandParser : UnsupportedCommandParser<PivotCommand> {};

} // namespace analytics::commands
