#pragma once

#include "analytics/commands/command_parser.hpp"

namespace analytics::commands {

// SUMMARIZE is recognised by dispatch; its grammar arrives with its command family, and until then it
// is answered as not supported.
struct SummarizeCommand {
    bool operator==(const SummarizeCommand &) const = default;
};

struct SummarizeCommandParser : UnsupportedCommandParser<SummarizeCommand> {};

} // namespace analytics::commands
