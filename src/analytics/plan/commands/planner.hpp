#pragma once
// The small helpers the planners share: a plan as a table result, keeping the record-order column
// right, and resolving the fields of the SECONDARY table for the two-table commands.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "analytics/lang/commands/clauses.hpp"
#include "analytics/plan/binder.hpp"
#include "analytics/plan/commands/planner_context.hpp"
#include "analytics/plan/plan.hpp"
#include "store/query.hpp"

namespace analytics::commands::planner {

// The plan's rows as a table output labelled with the command word: the TO table or file when the
// destination names one, otherwise a session result. Refuses nothing.
plan::PlannedCommand table(std::string_view command, plan::LogicalPlan plan,
                           const std::optional<Destination>& destination, bool append, bool open);

// Numbers the rows 0, 1, 2, ... in the order the inner query delivers them; the engine keeps the
// order of an inner query that ends in ORDER BY, also across threads.
plan::LogicalPlan numbered(const plan::WorkingNames& work, plan::LogicalPlan plan);
// A statement written around the SQL text of `input` (read while planning, as GAPS does) as a plan
// whose every occurrence of that text is the input itself, compiled with the rest.
plan::LogicalPlan with_input(std::string_view sql, std::string_view input_sql,
                             const plan::LogicalPlan& input);
// The plan's rows in record order, without the record-order column.
plan::LogicalPlan clean(const plan::WorkingNames& work, plan::LogicalPlan plan);

Planned<std::string> second_field(const std::vector<ColumnInfo>& columns, std::string_view name);
Planned<std::vector<std::string>> selection(const std::vector<ColumnInfo>& columns,
                                            const FieldSelection& selection);
// The select list of a two-table command over the aliases p (primary) and s (secondary).
Planned<std::string> join_projection(const Context& context, const std::vector<ColumnInfo>& secondary_columns,
                                     const FieldSelection& primary,
                                     const std::optional<FieldSelection>& secondary);

// The class of values a column of this engine type holds, for telling whether the columns of two
// tables can be stacked: the type's `Ty`, dates and date-times being one class.
binder::Ty value_class(std::string_view sql_type);

// The output-name registry: a name already taken (ignoring ASCII case) gets " (2)", " (3)", ...
struct Names {
    std::vector<std::string> taken;
    std::string take(std::string_view base);
};

// The most output columns a command makes from the values it finds in the data (PIVOT's COLUMNS,
// TRANSPOSE's first column): past it a table grows too wide for the engine's memory.
inline constexpr std::size_t most_value_columns = 1000;

// The rows of a query of few rows as texts, each cell as `db::QueryResult::text` reads it.
using Texts = std::vector<std::vector<std::optional<std::string>>>;
// A plan that first reads, in the run, the rows of `sql` (the values in the data that become
// columns): `then` is handed them as texts, or the engine's failure to word as the command does, and
// answers the rest of the plan.
plan::PlannedCommand after_reading(std::string command, std::string sql,
                                   std::function<plan::Next(Result<Texts>)> then);

// Drops later names equal to an earlier one ignoring ASCII case.
std::vector<std::string> dedup_ci(const std::vector<std::string>& names);
// A finite number above zero, else "{} must be positive".
Planned<double> positive(std::string_view option, double value);

} // namespace analytics::commands::planner
