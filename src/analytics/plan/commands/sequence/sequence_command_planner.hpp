#pragma once

#include "analytics/lang/commands/sequence/sequence_command.hpp"
#include "analytics/plan/commands/planner.hpp"

namespace analytics::commands::sequence_command_planner {

// The records whose keys fall below those of the record before them in the walking order; WRITE1
// counts the records listed.
planner::Planned<plan::PlannedCommand> plan(SequenceCommand command, const planner::Context& context);

} // namespace analytics::commands::sequence_command_planner
