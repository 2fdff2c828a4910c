#pragma once

#include <optional>
#include <vector>

#include "analytics/commands/command_parser.hpp"
#include "analytics/commands/planner.hpp"

namespace analytics::commands::total_command_planner {

struct TotalCommand {
    // Absent for ALL (every numeric column); otherwise at least one item, none with an AS name.
    std::optional<std::vector<FieldItem>> items;
    // The scope clauses in the order written, as for COUNT.
    std::vector<Operation> operations;

    bool operator==(const TotalCommand &) const = default;
};

// One scalar per operand, the sum over the records in scope (0 when there is nothing to sum),
// kept as the variables TOTAL1, TOTAL2, ...
planner::Planned<planner::LegacyPlan> plan(TotalCommand command, const planner::Context &context);

} // namespace analytics::commands::total_command_planner

namespace analytics::commands {
using total_command_planner::TotalCommand;
}
