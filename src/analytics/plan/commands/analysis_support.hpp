#pragma once
// What the analysis planners (SUMMARIZE, STRATIFY, CLASSIFY, ...) share beyond the planner
// context: the check of their output clauses and their standard aggregate columns.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analytics/plan/commands/planner.hpp"
#include "analytics/plan/commands/planner_context.hpp"

namespace analytics::commands::analysis_support {

// planner::table after refusing what the analysis commands cannot write: a bad .FIL name, PRINT,
// OPEN without a table, APPEND without a table or file. A TO 'name.FIL' writes the table name.
planner::Planned<plan::PlannedCommand> analysis_table(std::string_view command, plan::LogicalPlan plan,
                                                      const std::optional<Destination>& destination,
                                                      bool append, bool open);

// "count(*) AS COUNT", then per operand its sum (and with `statistics` its min, max and average),
// named after the operand as written.
planner::Planned<std::vector<std::string>> analysis_aggregates(const planner::Context& context,
                                                               const std::vector<std::string>& operands,
                                                               bool statistics);

} // namespace analytics::commands::analysis_support
