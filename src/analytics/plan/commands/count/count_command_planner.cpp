/*
 * Counts the records in scope with a single count(*) that has no grouping, so an empty scope still
 * gives one row, holding 0, rather than no row at all.
 */
#include "analytics/plan/commands/count/count_command_planner.hpp"

namespace analytics::commands::count_command_planner {

planner::Planned<plan::PlannedCommand> plan(CountCommand command, const planner::Context& context) {
    auto input = TRY(context.base(command.scope));
    plan::LogicalPlan counted = plan::node::Aggregate{std::move(input), {}, {{"count(*)", "COUNT1"}}};
    plan::output::Scalars output{{plan::ScalarItem{"COUNT1", "Count", true, binder::Ty::Number}}};
    return plan::PlannedCommand{"COUNT", std::move(counted), std::move(output), {}};
}

} // namespace analytics::commands::count_command_planner
