#pragma once

#include "analytics/lang/commands/benford/benford_command.hpp"
#include <cstdint>
#include <optional>
#include <string>

#include "analytics/lang/dsl/expr.hpp"
#include "analytics/plan/commands/planner.hpp"

namespace analytics::commands::benford_command_planner {

// Per group of leading digits: the records counted, the count Benford's law expects and, with
// BOUNDS, three standard deviations either side.
planner::Planned<plan::PlannedCommand> plan(BenfordCommand command, const planner::Context& context);

} // namespace analytics::commands::benford_command_planner
