#pragma once

#include "analytics/lang/commands/append/append_command.hpp"
#include "analytics/plan/commands/planner.hpp"

namespace analytics::commands::append_command_planner {

// The records of every named table, table after table, under the union (or with COMMONFIELDS the
// intersection) of their columns matched by name.
planner::Planned<plan::PlannedCommand> plan(AppendCommand command, const planner::Context& context);

} // namespace analytics::commands::append_command_planner
