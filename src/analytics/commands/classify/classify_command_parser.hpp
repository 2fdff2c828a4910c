#pragma once

#include "analytics/commands/command_parser.hpp"

namespace analytics::commands {

// CLASSIFY is recognised by dispatch; its grammar arrives with its command family, and until then it
// is answered as not supported.
struct ClassifyCommand {
    bool operator==(const ClassifyCommand &) const = default;
};

struct ClassifyCommandParser : UnsupportedCommandParser<ClassifyCommand> {};

} // namespace analytics::commands
