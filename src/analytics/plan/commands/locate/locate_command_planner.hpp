#pragma once

#include "analytics/lang/commands/locate/locate_command.hpp"
#include <cstdint>
#include <optional>
#include <variant>

#include "analytics/plan/commands/planner.hpp"

namespace analytics::commands::locate_command_planner {

// One record (or none) with its record number counted from 1, always as a session result.
planner::Planned<plan::PlannedCommand> plan(LocateCommand command, const planner::Context& context);

} // namespace analytics::commands::locate_command_planner
