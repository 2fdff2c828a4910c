#include "analytics/plan/commands/sort/sort_command_planner.hpp"

#include "analytics/plan/sqlgen.hpp"
#include "base/names.hpp"
#include "base/text.hpp"

namespace analytics::commands::sort_command_planner {

planner::Planned<plan::PlannedCommand> plan(SortCommand command, const planner::Context& context) {
    auto input = TRY(context.base(command.scope));
    std::string terms;
    const auto add_term = [&terms](const std::string& term) { terms += (terms.empty() ? "" : ", ") + term; };
    if (!command.keys) {
        for (const auto& column : context.columns) {
            add_term(text::format("{} ASC", names::quote_ident(column.name)));
        }
    } else {
        for (const auto& key : *command.keys) {
            auto sql = TRY(context.key(key));
            add_term(text::format("{} {}", sql, key.descending ? "DESC" : "ASC"));
        }
    }
    // The old record order is the last term, so equal keys keep their input order. The rows are
    // sorted once, here, and stored in this order as they come; they keep their old record numbers,
    // which are never stored. The keys are applied below the projection, where a name means the
    // input's column and never an output name given with AS.
    plan::LogicalPlan sorted =
        plan::select("SELECT * FROM ({}) ORDER BY {}, {}", std::move(input), terms, context.work.rn());
    if (const auto* items = std::get_if<field_spec::Items>(&command.fields)) {
        std::string projection;
        for (const auto& item : items->items) {
            auto sql = TRY(context.item(item));
            projection += (projection.empty() ? "" : ", ") +
                          text::format("{} AS {}", sql, names::quote_ident(item.alias.value_or(item.name)));
        }
        sorted = plan::select("SELECT {}, {} FROM ({})", context.work.rn(), projection, std::move(sorted));
    }
    plan::PlannedCommand planned = planner::table("SORT", std::move(sorted), command.output.to,
                                                  command.output.append, command.output.open);
    std::get<plan::output::Table>(planned.output).in_order = true;
    return planned;
}

} // namespace analytics::commands::sort_command_planner
