#include "analytics/plan/commands/cross_tab/cross_tab_command_planner.hpp"

#include "analytics/plan/commands/analysis_support.hpp"
#include "analytics/plan/commands/pivot/pivot_command_planner.hpp"
#include "analytics/plan/commands/summary_support.hpp"
#include "analytics/plan/sqlgen.hpp"
#include "base/names.hpp"
#include "base/text.hpp"

namespace analytics::commands::cross_tab_command_planner {
namespace {

using analytics::error::CommandError;
using summary_support::join;

constexpr std::size_t most_values = planner::most_value_columns;

using analytics::error::general;

// The rest of the plan once the run has read the COLUMNS values (`read`) as the engine's PIVOT
// would find them (distinct, ordered by their text, NULL last). They are read before the statement so
// that a field with too many values is refused before the engine builds the columns, and so that
// NULL gets columns of its own.
plan::Next spread(const CrossTabCommand& command, const std::string& column,
                  const std::vector<std::string>& rows, const std::vector<std::string>& aggregates,
                  plan::LogicalPlan input, const plan::WorkingNames& work, Result<planner::Texts> read) {
    if (!read) {
        return general(text::format("CROSS_TAB: {}", read.error().message));
    }
    if (read->size() > most_values) {
        return general(
            text::format("CROSS_TAB: the COLUMNS field has more than {} different values. Choose a "
                         "field with fewer values.",
                         most_values));
    }
    std::vector<std::string> values;
    for (const auto& row : *read) {
        values.push_back(row.front() ? names::quote_literal(*row.front()) : "NULL");
    }
    const std::string row_list = join(rows, ", ");
    plan::LogicalPlan input_rows = planner::clean(work, std::move(input));
    plan::LogicalPlan spread =
        values.empty()
            // No records: the engine's PIVOT needs a value, and there is no column to make.
            ? plan::select("SELECT {} FROM ({}) GROUP BY {} ORDER BY {}", row_list, std::move(input_rows),
                           row_list, row_list)
            : plan::select("SELECT * FROM (PIVOT ({}) ON {} IN ({}) USING {} GROUP BY {}) ORDER BY {}",
                           std::move(input_rows), column, join(values, ", "), join(aggregates, ", "),
                           row_list, row_list);
    return planner::table("CROSS_TAB", planner::numbered(work, std::move(spread)), command.output.to,
                          command.output.append, command.output.open);
}

} // namespace

planner::Planned<plan::PlannedCommand> plan(CrossTabCommand command, const planner::Context& context) {
    auto column = TRY(context.field(command.column));
    auto resolved = TRY(pivot_command_planner::resolve_fields(command.rows, context));
    const std::vector<std::string> rows = planner::dedup_ci(resolved);
    for (const auto& row : rows) {
        if (names::equal_ignore_ascii_case(row, column)) {
            return general("CROSS_TAB COLUMNS field can't also be a row field");
        }
    }
    auto listed = TRY(summary_support::numeric_subtotals(command.subtotal, context, "CROSS_TAB SUBTOTAL"));
    const std::vector<std::string> subtotals = std::move(listed);
    if (subtotals.empty() && !command.count) {
        return general("CROSS_TAB needs COUNT or SUBTOTAL");
    }
    auto aggregates = TRY(analysis_support::analysis_aggregates(context, subtotals, false));
    if (!command.count) {
        aggregates.erase(aggregates.begin());
    }
    auto input = TRY(context.base(command.scope));
    std::string sql = text::format(
        "SELECT v FROM (SELECT DISTINCT CAST({} AS VARCHAR) AS v FROM ({})) ORDER BY v NULLS LAST LIMIT {}",
        column, sqlgen::to_sql(input, context.work), most_values + 1);
    return planner::after_reading(
        "CROSS_TAB", std::move(sql),
        [command = std::move(command), column, rows, aggregates = std::move(aggregates),
         input = std::move(input), work = context.work](Result<planner::Texts> read) -> plan::Next {
            return spread(command, column, rows, aggregates, input, work, std::move(read));
        });
}

} // namespace analytics::commands::cross_tab_command_planner
