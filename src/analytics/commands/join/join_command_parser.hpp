#pragma once

#include "analytics/commands/command_parser.hpp"

namespace analytics::commands {

// JOIN is recognised by dispatch; its grammar arrives with its command family, and until then it
// is answered as not supported.
struct JoinCommand {
    bool operator==(const JoinCommand &) const = default;
};

struct JoinCommandParser : UnsupportedCommandParser<JoinCommand> {};

} // namespace analytics::commands
