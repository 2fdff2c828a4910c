#pragma once

#include "analytics/lang/commands/summarize/summarize_command.hpp"
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "analytics/lang/dsl/expr.hpp"
#include "analytics/plan/commands/planner.hpp"

namespace analytics::commands::summarize_command_planner {

// One row per group of records with equal keys (runs of consecutive records, or with PRESORT all
// such records), with the count, subtotals, statistics, first values of OTHER fields and percents.
planner::Planned<plan::PlannedCommand> plan(SummarizeCommand command, const planner::Context& context);

} // namespace analytics::commands::summarize_command_planner
