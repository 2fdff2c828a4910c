#pragma once

#include <string>

#include "analytics/lang/commands/compute_interest/compute_interest_command.hpp"
#include "analytics/plan/commands/planner.hpp"

namespace analytics::commands::compute_interest_command_planner {

// The loan summary (one row per loan) or, with SCHEDULE, the repayment schedule (one row per loan
// and month), computed by the engine in one statement.
planner::Planned<plan::PlannedCommand> plan(ComputeCommand command, const planner::Context& context);

// The SQL of one operand: a literal as a DOUBLE, a field as its quoted numeric column.
planner::Planned<std::string> operand_sql(const ComputeOperand& operand, const planner::Context& context);

} // namespace analytics::commands::compute_interest_command_planner
