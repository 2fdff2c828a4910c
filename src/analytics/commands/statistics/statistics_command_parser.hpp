#pragma once

#include "analytics/commands/command_parser.hpp"

namespace analytics::commands {

// STATISTICS is recognised by dispatch; its grammar arrives with its command family, and until then it
// is answered as not supported.
struct StatisticsCommand {
    bool operator==(const StatisticsCommand &) const = default;
};

struct StatisticsCommandParser : UnsupportedCommandParser<StatisticsCommand> {};

} // namespace analytics::commands
