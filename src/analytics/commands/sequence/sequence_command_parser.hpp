#pragma once

#include "analytics/commands/command_parser.hpp"

namespace analytics::commands {

// SEQUENCE is recognised by dispatch; its grammar arrives with its command family, and until then it
// is answered as not supported.
struct SequenceCommand {
    bool operator==(const SequenceCommand &) const = default;
};

struct SequenceCommandParser : UnsupportedCommandParser<SequenceCommand> {};

} // namespace analytics::commands
