#pragma once

#include "analytics/lang/commands/pivot/pivot_command.hpp"
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analytics/lang/dsl/expr.hpp"
#include "analytics/plan/commands/planner.hpp"

namespace analytics::commands::pivot_command_planner {

// One row per ROWS combination (with subtotal and grand-total rows), one column per COLUMNS
// combination and value entry (with column subtotals and grand totals). The distinct COLUMNS
// combinations are read by a step of the plan; more than 1,000 is refused.
planner::Planned<plan::PlannedCommand> plan(PivotCommand command, const planner::Context& context);

// The quoted identifiers of the named columns, in order; the first unknown name fails.
planner::Planned<std::vector<std::string>> resolve_fields(const std::vector<std::string>& names,
                                                          const planner::Context& context);

// Per COLUMNS field, the condition that picks the records of one value column: the field read as
// text equals the value, or the field is NULL for an absent value.
std::vector<std::string> value_conditions(const std::vector<std::optional<std::string>>& values,
                                          const std::vector<std::string>& fields);

std::string lit(std::string_view text);
// The display form of a quoted identifier.
std::string unquote(std::string_view identifier);

} // namespace analytics::commands::pivot_command_planner

// namespace analytics::commands
