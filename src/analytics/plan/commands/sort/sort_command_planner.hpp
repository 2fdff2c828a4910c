#pragma once

#include "analytics/lang/commands/sort/sort_command.hpp"
#include <optional>
#include <variant>
#include <vector>

#include "analytics/plan/commands/planner.hpp"

namespace analytics::commands::sort_command_planner {

// The records of the scope in key order, equal keys in record order.
planner::Planned<plan::PlannedCommand> plan(SortCommand command, const planner::Context& context);

} // namespace analytics::commands::sort_command_planner
