#pragma once

#include "analytics/lang/commands/duplicates/duplicates_command.hpp"
#include "analytics/plan/commands/planner.hpp"

namespace analytics::commands::duplicates_command_planner {

// The records of the scope whose key occurs more than once there (NULL equal to NULL), in key order
// with record order breaking ties, each with the dense number of its key as GROUP_NUM.
planner::Planned<plan::PlannedCommand> plan(DuplicatesCommand command, const planner::Context& context);

} // namespace analytics::commands::duplicates_command_planner
