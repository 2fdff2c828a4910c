#pragma once

#include "analytics/lang/commands/classify/classify_command.hpp"
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "analytics/lang/dsl/expr.hpp"
#include "analytics/plan/commands/planner.hpp"

namespace analytics::commands::classify_command_planner {

// One row per class of the subject with its count and subtotals; INTERVALS keeps the first classes
// in order of appearance and folds the others into 'OTHER' (or drops them with SUPPRESS); KEY
// classifies every run of equal key values apart.
planner::Planned<plan::PlannedCommand> plan(ClassifyCommand command, const planner::Context& context);

// The SQL of a KEY field or expression, which must be text ("KEY must be a character field").
planner::Planned<std::string> key_sql(std::string_view key, const planner::Context& context);

} // namespace analytics::commands::classify_command_planner
