#pragma once

#include "analytics/lang/commands/cross_tab/cross_tab_command.hpp"
#include <string>
#include <vector>

#include "analytics/plan/commands/planner.hpp"

namespace analytics::commands::cross_tab_command_planner {

// One row per combination of the row fields, with the count and sums for every value of the
// COLUMNS field spread into columns by the engine's PIVOT.
planner::Planned<plan::PlannedCommand> plan(CrossTabCommand command, const planner::Context& context);

} // namespace analytics::commands::cross_tab_command_planner
