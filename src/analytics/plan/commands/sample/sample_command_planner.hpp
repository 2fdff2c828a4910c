#pragma once

#include "analytics/lang/commands/sample/sample_command.hpp"
#include "analytics/plan/commands/planner.hpp"

namespace analytics::commands::sample_command_planner {

// One statement drawing the sample; every random choice is the engine's hash of a record, cell or
// draw number and the seed, so a given seed repeats on the same data.
planner::Planned<plan::PlannedCommand> plan(SampleCommand command, const planner::Context& context);

} // namespace analytics::commands::sample_command_planner
