#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "analytics/lang/commands/first_use/first_use_command.hpp"
#include "analytics/plan/commands/planner.hpp"

namespace analytics::commands::first_use_command_planner {

// The engine type (upper case) of the named column when it is DATE or a timestamp type.
planner::Planned<std::string> date_type(const std::vector<ColumnInfo>& columns, std::string_view name,
                                        std::string_view role);

// Per account, the first transaction at or after the account's activation, with the days (and,
// where either date carries a time, the hours) from the activation to it.
planner::Planned<plan::PlannedCommand> plan(FirstUseCommand command, const planner::Context& context);

} // namespace analytics::commands::first_use_command_planner
