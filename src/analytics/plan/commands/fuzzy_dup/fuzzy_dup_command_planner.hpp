#pragma once

#include "analytics/lang/commands/fuzzy_dup/fuzzy_dup_command.hpp"
#include "analytics/plan/commands/planner.hpp"

namespace analytics::commands::fuzzy_dup_command_planner {

// Every pair of records of the scope whose field values, read as text, lie within LEVDISTANCE
// edits counted in characters, each pair once with the earlier record first, in record order.
planner::Planned<plan::PlannedCommand> plan(FuzzyDupCommand command, const planner::Context& context);

} // namespace analytics::commands::fuzzy_dup_command_planner
