#pragma once

#include "analytics/lang/commands/calculate/calculate_command.hpp"
#include <string>
#include <vector>

#include "analytics/lang/dsl/expr.hpp"
#include "analytics/plan/commands/planner.hpp"
#include "store/query.hpp"

namespace analytics::commands::calculate_command_planner {

// One row of scalars, shown and never kept as script variables. Reads the current record only
// when an expression names a field.
planner::Planned<plan::PlannedCommand> plan(CalculateCommand command, const planner::Context& context);

// True when a name anywhere in the expression is one of the columns, ignoring ASCII case.
bool uses_fields(const dsl::Expr& expr, const std::vector<ColumnInfo>& columns);

} // namespace analytics::commands::calculate_command_planner
