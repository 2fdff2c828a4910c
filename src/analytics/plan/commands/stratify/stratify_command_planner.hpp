#pragma once

#include "analytics/lang/commands/stratify/stratify_command.hpp"
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "analytics/lang/dsl/expr.hpp"
#include "analytics/plan/commands/planner.hpp"

namespace analytics::commands::stratify_command_planner {

// One row per stratum of the subject's range (and per run of equal KEY values), empty strata
// included, with the values below and above the range in rows of their own unless SUPPRESS.
planner::Planned<plan::PlannedCommand> plan(StratifyCommand command, const planner::Context& context);

// True when some boundary is not above the one before it; NaN never counts as out of order.
bool not_increasing(const std::vector<double>& boundaries);
analytics::error::CommandError minimum_required();
analytics::error::CommandError maximum_required();

} // namespace analytics::commands::stratify_command_planner
