#pragma once

#include <vector>

#include "analytics/commands/command_parser.hpp"
#include "analytics/commands/planner.hpp"

namespace analytics::commands::count_command_planner {

struct CountCommand {
    // The scope clauses in the order written: at most one If, one While, and one of First or Next.
    std::vector<Operation> operations;

    bool operator==(const CountCommand &) const = default;
};

// One scalar: the number of records in scope, kept as the variable COUNT1.
planner::Planned<planner::LegacyPlan> plan(CountCommand command, const planner::Context &context);

} // namespace analytics::commands::count_command_planner

namespace analytics::commands {
using count_command_planner::CountCommand;
}
