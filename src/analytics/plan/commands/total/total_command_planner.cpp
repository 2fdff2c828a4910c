/*
 * Plans one sum per operand over the records in scope. Operands are either the context's numeric
 * fields or the command's own items bound as numeric expressions, and both routes fill the same
 * list of SQL text and display name. Each operand then yields an aggregate and an output item,
 * tied together by a shared variable name.
 */
#include "analytics/plan/commands/total/total_command_planner.hpp"

#include "base/text.hpp"

namespace analytics::commands::total_command_planner {
namespace {

struct Operand {
    std::string sql;
    std::string name;
};

} // namespace

planner::Planned<plan::PlannedCommand> plan(TotalCommand command, const planner::Context& context) {
    auto input = TRY(context.base(command.scope));
    std::vector<Operand> operands;
    if (!command.items) {
        for (const auto& name : context.numeric()) {
            auto sql = TRY(context.field(name));
            operands.push_back({std::move(sql), name});
        }
    } else {
        const binder::Binder bind = context.binder();
        for (const auto& item : *command.items) {
            // The parser gives every item its expression; a plain field is a one-word expression.
            const dsl::Expr expr = item.expr ? *item.expr : dsl::Expr{dsl::expr::Field{item.name}, {}};
            auto bound = TRY(bind.numeric(expr, "TOTAL"));
            operands.push_back({std::move(bound.sql), item.name});
        }
    }
    if (operands.empty()) {
        // Reached when no items were given and the table has no numeric field, or when the item
        // list is empty.
        return std::unexpected(analytics::error::CommandError::general("TOTAL needs numeric fields"));
    }
    std::vector<plan::NamedSql> aggregates;
    plan::output::Scalars output;
    for (std::size_t k = 1; k <= operands.size(); ++k) {
        // Names follow position, counted from 1, so reordering operands changes which variable
        // holds which total.
        const std::string name = text::format("TOTAL{}", k);
        // SQL's sum is NULL over no rows or only NULLs, and coalesce turns that into 0.
        aggregates.emplace_back(text::format("coalesce(sum({}),0)", operands[k - 1].sql), name);
        output.items.push_back(plan::ScalarItem{name, text::format("Total of {}", operands[k - 1].name), true,
                                                binder::Ty::Number});
    }
    plan::LogicalPlan summed = plan::node::Aggregate{std::move(input), {}, std::move(aggregates)};
    return plan::PlannedCommand{"TOTAL", std::move(summed), std::move(output), {}};
}

} // namespace analytics::commands::total_command_planner
