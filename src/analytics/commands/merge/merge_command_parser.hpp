#pragma once

#include "analytics/commands/command_parser.hpp"

namespace analytics::commands {

// MERGE is recognised by dispatch; its grammar arrives with its command family, and until then it
// is answered as not supported.
struct MergeCommand {
    bool operator==(const MergeCommand &) const = default;
};

struct MergeCommandParser : UnsupportedCommandParser<MergeCommand> {};

} // namespace analytics::commands
