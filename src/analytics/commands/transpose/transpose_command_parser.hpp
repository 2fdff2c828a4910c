#pragma once

#include "analytics/commands/command_parser.hpp"

namespace analytics::commands {

// TRANSPOSE is recognised by dispatch; its grammar arrives with its command family, and until then it
// is answered as not supported.
struct TransposeCommand {
    bool operator==(const TransposeCommand &) const = default;
};

struct TransposeCommandParser : UnsupportedCommandParser<TransposeCommand> {};

} // namespace analytics::commands
