#pragma once

#include "analytics/lang/commands/transpose/transpose_command.hpp"
#include "analytics/plan/commands/planner.hpp"

namespace analytics::commands::transpose_command_planner {

// One row per column after the first, in table order, and one text column per distinct value of the
// first column, in the order the values first appear. Those values are read by a step of the plan;
// more than 1,000 is refused.
planner::Planned<plan::PlannedCommand> plan(TransposeCommand command, const planner::Context& context);

} // namespace analytics::commands::transpose_command_planner
