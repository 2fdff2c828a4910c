#pragma once

#include "analytics/lang/commands/age/age_command.hpp"
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "analytics/plan/commands/planner.hpp"

namespace analytics::commands::age_command_planner {

// Every record in scope with its age in days and its bucket; with SUBTOTAL one row per bucket (and
// KEY value) with the count and the sums.
planner::Planned<plan::PlannedCommand> plan(AgeCommand command, const planner::Context& context);

// The CASE texts that give a record's bucket label and its sort key from `age_days`.
std::pair<std::string, std::string> bucket_cases(const std::vector<std::int64_t>& bounds);

} // namespace analytics::commands::age_command_planner
