/*
 * Plans a cross tabulation as a single PIVOT over the scoped input. Field names are resolved
 * first, then checked against each other and turned into aggregates. The input is fetched only
 * after that, so a bad field or option is reported before a bad scope.
 */
#include "analytics/commands/cross_tab/cross_tab_command_planner.hpp"

#include "analytics/commands/analysis_support.hpp"
#include "analytics/commands/pivot/pivot_command_planner.hpp"
#include "analytics/commands/summary_support.hpp"
#include "base/names.hpp"
#include "base/text.hpp"

namespace analytics::commands::cross_tab_command_planner {
namespace {

using analytics::error::CommandError;
using summary_support::join;

std::unexpected<CommandError> general(std::string message) {
    return std::unexpected(CommandError::general(std::move(message)));
}

} // namespace

planner::Planned<plan::PlannedCommand> plan(CrossTabCommand command, const planner::Context &context) {
    auto column = context.field(command.column);
    if (!column) {
        return forward_error(std::move(column));
    }
    auto resolved = pivot_command_planner::resolve_fields(command.rows, context);
    if (!resolved) {
        return forward_error(std::move(resolved));
    }
    // Duplicates are dropped after resolving and without regard to case, so a field listed twice
    // is grouped by once.
    const std::vector<std::string> rows = planner::dedup_ci(*resolved);
    for (const auto &row : rows) {
        if (names::equal_ignore_ascii_case(row, *column)) {
            return general("CROSS_TAB COLUMNS field can't also be a row field");
        }
    }
    auto listed = summary_support::numeric_subtotals(command.subtotal, context, "CROSS_TAB SUBTOTAL");
    if (!listed) {
        return forward_error(std::move(listed));
    }
    const std::vector<std::string> subtotals = std::move(*listed);
    // USING needs at least one aggregate, and with neither COUNT nor a subtotal the list would end
    // up empty.
    if (subtotals.empty() && !command.count) {
        return general("CROSS_TAB needs COUNT or SUBTOTAL");
    }
    auto aggregates = analysis_support::analysis_aggregates(context, subtotals, false);
    if (!aggregates) {
        return forward_error(std::move(aggregates));
    }
    if (!command.count) {
        // The count is the first aggregate in the list. The check above ensures that there are
        // subtotals left once it is removed.
        aggregates->erase(aggregates->begin());
    }
    auto input = context.base(command.scope);
    if (!input) {
        return forward_error(std::move(input));
    }
    const std::string row_list = join(rows, ", ");
    // With rows A and B, both GROUP BY and ORDER BY read "A, B", so the output is sorted by the
    // fields it is grouped on.
    plan::LogicalPlan spread = plan::select(
        "SELECT * FROM (PIVOT ({}) ON {} USING {} GROUP BY {}) ORDER BY {}",
        planner::clean(std::move(*input)), *column, join(*aggregates, ", "), row_list, row_list);
    return planner::table("CROSS_TAB", planner::numbered(std::move(spread)), command.output.to, command.output.append, command.output.open);
}

} // namespace analytics::commands::cross_tab_command_planner
