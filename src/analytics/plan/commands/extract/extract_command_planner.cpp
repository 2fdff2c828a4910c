#include "analytics/plan/commands/extract/extract_command_planner.hpp"

#include <string>

#include "analytics/plan/sqlgen.hpp"
#include "base/names.hpp"
#include "base/text.hpp"

namespace analytics::commands::extract_command_planner {
namespace {

using analytics::error::CommandError;

using analytics::error::general;

} // namespace

planner::Planned<plan::PlannedCommand> plan(ExtractCommand command, const planner::Context& context) {
    const Destination to = command.output.to.value_or(destination::Screen{});
    if (!std::holds_alternative<destination::Screen>(to) && !std::holds_alternative<destination::Table>(to)) {
        return general("EXTRACT writes to a table: use TO <table name>, or leave TO out to view the result");
    }
    if (command.output.append && !std::holds_alternative<destination::Table>(to)) {
        return general("APPEND needs TO <table name>");
    }
    auto input = TRY(context.base(command.scope));
    std::string projection = "*";
    if (const auto* items = std::get_if<field_spec::Items>(&command.fields)) {
        if (items->items.empty()) {
            return general("EXTRACT needs at least one field");
        }
        projection.clear();
        std::vector<std::string> used;
        for (const auto& item : items->items) {
            const std::string& name = item.alias.value_or(item.name);
            for (const auto& earlier : used) {
                if (names::equal_ignore_ascii_case(earlier, name)) {
                    return general(
                        text::format("EXTRACT output name '{}' is used twice; rename one with AS", name));
                }
            }
            used.push_back(name);
            auto sql = TRY(context.item(item));
            projection +=
                (projection.empty() ? "" : ", ") + text::format("{} AS {}", sql, names::quote_ident(name));
        }
    }
    // A scan, its filters and a FIRST or NEXT deliver the records in record order already, so the
    // copy keeps the input's record numbers and is stored as it comes, without a sort. A WHILE scope
    // is read through a window, whose output order the engine does not promise: it is put back in
    // order and numbered again.
    const bool in_order = !command.scope.while_condition();
    plan::LogicalPlan copied =
        !in_order
            ? planner::numbered(context.work, plan::select("SELECT {} FROM ({})", projection,
                                                           planner::clean(context.work, std::move(input))))
        : projection == "*"
            ? std::move(input)
            : plan::select("SELECT {}, {} FROM ({})", context.work.rn(), projection, std::move(input));
    plan::PlannedCommand planned = planner::table("EXTRACT", std::move(copied), command.output.to,
                                                  command.output.append, command.output.open);
    std::get<plan::output::Table>(planned.output).in_order = in_order;
    return planned;
}

} // namespace analytics::commands::extract_command_planner
