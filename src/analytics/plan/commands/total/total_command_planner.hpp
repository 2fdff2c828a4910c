#pragma once

#include "analytics/lang/commands/total/total_command.hpp"
#include <optional>
#include <vector>

#include "analytics/plan/commands/planner.hpp"

namespace analytics::commands::total_command_planner {

// One scalar per operand, the sum over the records in scope (0 when there is nothing to sum),
// kept as the variables TOTAL1, TOTAL2, ...
planner::Planned<plan::PlannedCommand> plan(TotalCommand command, const planner::Context& context);

} // namespace analytics::commands::total_command_planner
