#pragma once
// A parsed command handed to its planner.
#include <expected>

#include "analytics/lang/commands/types.hpp"
#include "analytics/lang/error.hpp"
#include "analytics/plan/commands/planner_context.hpp"
#include "analytics/plan/plan.hpp"

namespace analytics::commands {

// A session command (OPEN, DISPLAY) is never planned: the run layer executes it.
std::expected<plan::PlannedCommand, analytics::error::CommandError>
plan_command(Command&& command, const planner::Context& context);

} // namespace analytics::commands
