#pragma once

#include "analytics/lang/commands/define_field/define_field_command.hpp"
#include <optional>
#include <string>
#include <vector>

#include "analytics/lang/dsl/expr.hpp"
#include "analytics/plan/commands/planner.hpp"

namespace analytics::commands::define_field_command_planner {

// Every record of the input with the computed field added last.
planner::Planned<plan::PlannedCommand> plan(DefineFieldCommand command, const planner::Context& context);

} // namespace analytics::commands::define_field_command_planner
