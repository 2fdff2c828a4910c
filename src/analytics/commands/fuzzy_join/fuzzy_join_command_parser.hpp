#pragma once

#include "analytics/commands/command_parser.hpp"

namespace analytics::commands {

// FUZZYJOIN is recognised by dispatch; its grammar arrives with its command family, and until then it
// is answered as not supported.
struct FuzzyJoinCommand {
    bool operator==(const FuzzyJoinCommand &) const = default;
};

struct FuzzyJoinCommandParser : UnsupportedCommandParser<FuzzyJoinCommand> {};

} // namespace analytics::commands
