#pragma once

#include "analytics/lang/commands/clean/clean_command.hpp"
#include "analytics/plan/commands/planner.hpp"

namespace analytics::commands::clean_command_planner {

// The records of the scope with the chosen fields cleaned in place, or with cleaned copies added
// after the input's columns (AUGMENT).
planner::Planned<plan::PlannedCommand> plan(CleanCommand command, const planner::Context& context);

} // namespace analytics::commands::clean_command_planner
