#pragma once

#include "analytics/lang/commands/merge/merge_command.hpp"
#include "analytics/plan/commands/planner.hpp"

namespace analytics::commands::merge_command_planner {

// The primary records in scope and every SECONDARY record, matched column by column by name, in
// key order.
planner::Planned<plan::PlannedCommand> plan(MergeCommand command, const planner::Context& context);

} // namespace analytics::commands::merge_command_planner
