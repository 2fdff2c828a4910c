#pragma once

#include "analytics/lang/commands/statistics/statistics_command.hpp"
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "analytics/lang/dsl/expr.hpp"
#include "analytics/plan/commands/planner.hpp"

namespace analytics::commands::statistics_command_planner {

// One row per statistic, one column per numeric field.
planner::Planned<plan::PlannedCommand> plan(StatisticsCommand command, const planner::Context& context);

// The listed fields' stored names; each must be a numeric column.
planner::Planned<std::vector<std::string>> resolve_fields(const std::vector<std::string>& names,
                                                          const planner::Context& context);

// The fixed rows every result starts with, as (label, key): Count, Sum, Min, Max, Avg, Median, Mode.
std::vector<std::pair<std::string, std::string>> statistic_rows();

} // namespace analytics::commands::statistics_command_planner
