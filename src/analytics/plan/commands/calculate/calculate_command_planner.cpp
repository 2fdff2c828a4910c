/*
 * Turns a CALCULATE command into a single-row SELECT with one aliased column per expression. The
 * loop in plan binds each expression, settles its output name and appends it to the select list,
 * while output.items records the same columns in the same order. uses_fields walks the expression
 * tree to decide whether that list can stand alone or has to be selected from a record.
 */
#include "analytics/plan/commands/calculate/calculate_command_planner.hpp"

#include <set>

#include "analytics/plan/sqlgen.hpp"
#include "base/names.hpp"
#include "base/text.hpp"

namespace analytics::commands::calculate_command_planner {

bool uses_fields(const dsl::Expr& expr, const std::vector<ColumnInfo>& columns) {
    return std::visit(
        [&columns](const auto& kind) -> bool {
            using Kind = std::decay_t<decltype(kind)>;
            if constexpr (std::is_same_v<Kind, dsl::expr::Field>) {
                for (const auto& column : columns) {
                    if (names::equal_ignore_ascii_case(column.name, kind.name)) {
                        return true;
                    }
                }
                return false;
            } else if constexpr (std::is_same_v<Kind, dsl::expr::Unary>) {
                return uses_fields(*kind.expr, columns);
            } else if constexpr (std::is_same_v<Kind, dsl::expr::Binary>) {
                return uses_fields(*kind.left, columns) || uses_fields(*kind.right, columns);
            } else if constexpr (std::is_same_v<Kind, dsl::expr::Call>) {
                for (const auto& arg : kind.args) {
                    if (uses_fields(arg, columns)) {
                        return true;
                    }
                }
                return false;
            } else {
                // Any other kind counts as using no field, so a new kind that holds nested
                // expressions needs its own branch above.
                return false;
            }
        },
        expr.kind);
}

planner::Planned<plan::PlannedCommand> plan(CalculateCommand command, const planner::Context& context) {
    const binder::Binder binder = context.binder();
    std::string items;
    std::set<std::string> taken; // lower case
    plan::output::Scalars output;
    bool reads_record = false;
    for (const auto& calculation : command.calculations) {
        auto bound = TRY(binder.value(calculation.expr));
        std::string name = calculation.name;
        // Names are compared in lower case but kept as written: Total, total and TOTAL come out as
        // Total, total (2) and TOTAL (3), the last because "total (2)" is taken by then.
        for (std::size_t counter = 2; taken.contains(text::ascii_lower(name)); ++counter) {
            name = text::format("{} ({})", calculation.name, std::to_string(counter));
        }
        taken.insert(text::ascii_lower(name));
        items += (items.empty() ? "" : ", ") + text::format("{} AS {}", bound.sql, names::quote_ident(name));
        output.items.push_back(plan::ScalarItem{name, calculation.name, false, bound.ty});
        reads_record = reads_record || uses_fields(calculation.expr, context.columns);
    }
    plan::LogicalPlan row = plan::select("SELECT {}", items);
    if (reads_record) {
        // The scope takes at most one record, so the join below cannot multiply the row; without a
        // record, the fields read as NULL.
        auto record = TRY(context.base(Scope{{operation::Next{1}}}));
        // The outer single row keeps one answer when the current record does not exist.
        row = plan::select("SELECT {} FROM (SELECT 1) AS __one LEFT JOIN ({}) AS __record ON TRUE", items,
                           std::move(record));
    }
    return plan::PlannedCommand{"CALCULATE", std::move(row), std::move(output), {}};
}

} // namespace analytics::commands::calculate_command_planner
