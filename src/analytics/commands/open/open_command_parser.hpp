#pragma once

#include "analytics/commands/command_parser.hpp"

namespace analytics::commands {

// OPEN is recognised by dispatch; its grammar arrives with its command family, and until then it
// is answered as not supported.
struct OpenCommand {
    bool operator==(const OpenCommand &) const = default;
};

struct OpenCommandParser : UnsupportedCommandParser<OpenCommand> {};

} // namespace analytics::commands
