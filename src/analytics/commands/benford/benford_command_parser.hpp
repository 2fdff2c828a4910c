#pragma once

#include "analytics/commands/command_parser.hpp"

namespace analytics::commands {

// BENFORD is recognised by dispatch; its grammar arrives with its command family, and until then it
// is answered as not supported.
namespace benford_command_planner {
struct BenfordCommand {
    bool operator==(const BenfordCommand &) const = default;
};
} // namespace benford_command_planner
using benford_command_planner::BenfordCommand;

struct BenfordCommandParser : UnsupportedCommandParser<BenfordCommand> {};

} // namespace analytics::commands
