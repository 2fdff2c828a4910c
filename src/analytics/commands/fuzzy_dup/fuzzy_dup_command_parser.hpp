#pragma once

#include "analytics/commands/command_parser.hpp"

namespace analytics::commands {

// FUZZYDUP is recognised by dispatch; its grammar arrives with its command family, and until then it
// is answered as not supported.
struct FuzzyDupCommand {
    bool operator==(const FuzzyDupCommand &) const = default;
};

struct FuzzyDupCommandParser : UnsupportedCommandParser<FuzzyDupCommand> {};

} // namespace analytics::commands
