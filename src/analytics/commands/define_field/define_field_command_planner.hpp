#pragma once

#include "analytics/commands/define_field/define_field_command.hpp"
#include <optional>
#include <string>
#include <vector>

#include "analytics/commands/planner.hpp"
#include "analytics/dsl/expr.hpp"

namespace analytics::commands::define_field_command_planner {

// Every record of the input with the computed field added last.
planner::Planned<plan::PlannedCommand> plan(DefineFieldCommand command, const planner::Context& context);

} // namespace analytics::commands::define_field_command_planner
