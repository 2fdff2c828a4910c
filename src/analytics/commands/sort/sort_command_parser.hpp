#pragma once

#include "analytics/commands/command_parser.hpp"

namespace analytics::commands {

// SORT is recognised by dispatch; its grammar arrives with its command family, and until then it
// is answered as not supported.
struct SortCommand {
    bool operator==(const SortCommand &) const = default;
};

struct SortCommandParser : UnsupportedCommandParser<SortCommand> {};

} // namespace analytics::commands
