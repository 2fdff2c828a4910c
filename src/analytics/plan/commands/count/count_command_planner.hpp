#pragma once

#include "analytics/lang/commands/count/count_command.hpp"
#include <vector>

#include "analytics/plan/commands/planner.hpp"

namespace analytics::commands::count_command_planner {

// One scalar: the number of records in scope, kept as the variable COUNT1.
planner::Planned<plan::PlannedCommand> plan(CountCommand command, const planner::Context& context);

} // namespace analytics::commands::count_command_planner
