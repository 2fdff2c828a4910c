#pragma once

#include "analytics/commands/command_parser.hpp"

namespace analytics::commands {

// EXTRACT is recognised by dispatch; its grammar arrives with its command family, and until then it
// is answered as not supported.
struct ExtractCommand {
    bool operator==(const ExtractCommand &) const = default;
};

struct ExtractCommandParser : UnsupportedCommandParser<ExtractCommand> {};

} // namespace analytics::commands
