#pragma once

#include "analytics/lang/commands/fuzzy_join/fuzzy_join_command.hpp"
#include "analytics/plan/commands/planner.hpp"

namespace analytics::commands::fuzzy_join_command_planner {

// Every pair of a primary record of the scope and a SECONDARY record whose key texts are within the
// measure's threshold (or, with FIRSTMATCH, each primary record's nearest), with MATCH_DISTANCE.
planner::Planned<plan::PlannedCommand> plan(FuzzyJoinCommand command, const planner::Context& context);

} // namespace analytics::commands::fuzzy_join_command_planner
