#pragma once
// What the analysis commands (SUMMARIZE, STRATIFY, CLASSIFY, ...) share beyond the planner
// context: the check of their output clauses, their standard aggregate columns, and the readers of
// their name lists and SUBTOTAL operand.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analytics/commands/command_parser.hpp"
#include "analytics/commands/planner.hpp"
#include "analytics/commands/planner_context.hpp"
#include "analytics/commands/token_stream.hpp"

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

// A list of names, expressions and quoted texts; aliases are dropped.
Parsed<std::vector<std::string>> names(TokenStream& tokens);
// At SUBTOTAL: ALL, or a list as `names` reads it. Elsewhere None, nothing consumed.
Parsed<SubtotalSelection> subtotal(TokenStream& tokens);

} // namespace analytics::commands::analysis_support
