#pragma once

#include <vector>

#include "analytics/lang/commands/join/join_command.hpp"
#include "analytics/plan/commands/planner.hpp"

namespace analytics::commands::join_command_planner {

// Renames, on the right-hand side of every comparison, the fields that both tables have and that
// the left-hand side names too, so that `Amount <> Amount` compares the primary's Amount with the
// secondary's.
void qualify_paired_fields(dsl::Expr& expr, const std::vector<ColumnInfo>& primary,
                           const std::vector<ColumnInfo>& secondary);

// The primary records joined with the SECONDARY table's records of equal keys.
planner::Planned<plan::PlannedCommand> plan(JoinCommand command, const planner::Context& context);

} // namespace analytics::commands::join_command_planner
