#pragma once

#include "analytics/commands/planner.hpp"
#include "analytics/commands/sequence/sequence_command.hpp"

namespace analytics::commands::sequence_command_planner {

// The records whose keys fall below those of the record before them in the walking order; WRITE1
// counts the records listed.
planner::Planned<plan::PlannedCommand> plan(SequenceCommand command, const planner::Context& context);

} // namespace analytics::commands::sequence_command_planner
