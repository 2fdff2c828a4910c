#pragma once

#include "analytics/lang/commands/verify/verify_command.hpp"
#include "analytics/plan/commands/planner.hpp"

namespace analytics::commands::verify_command_planner {

// The records of the scope with a chosen field NULL or empty as text, each with its record number
// and the reasons, in record order and at most the error limit of them.
planner::Planned<plan::PlannedCommand> plan(VerifyCommand command, const planner::Context& context);

} // namespace analytics::commands::verify_command_planner
