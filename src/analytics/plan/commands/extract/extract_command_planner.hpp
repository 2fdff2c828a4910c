#pragma once

#include "analytics/lang/commands/extract/extract_command.hpp"
#include <vector>

#include "analytics/plan/commands/planner.hpp"
#include "analytics/plan/commands/sort/sort_command_planner.hpp"

namespace analytics::commands::extract_command_planner {

// The records of the scope, whole or as the chosen items, in record order.
planner::Planned<plan::PlannedCommand> plan(ExtractCommand command, const planner::Context& context);

} // namespace analytics::commands::extract_command_planner
