/*
 * Plans EXTRACT by checking the destination, applying the command's operations through the
 * context, and wrapping the result in a projection of the chosen items. The SQL is numbered last
 * and passed to planner::table with the destination and the append and open flags. The first
 * failing step returns its error and no plan.
 */
#include "analytics/commands/extract/extract_command_planner.hpp"

#include <string>

#include "base/names.hpp"
#include "base/text.hpp"

namespace analytics::commands::extract_command_planner {
namespace {

using analytics::error::CommandError;

std::unexpected<CommandError> general(std::string message) {
    return std::unexpected(CommandError::general(std::move(message)));
}

} // namespace

planner::Planned<planner::LegacyPlan> plan(ExtractCommand command, const planner::Context &context) {
    if (!std::holds_alternative<destination::Screen>(command.destination) &&
        !std::holds_alternative<destination::Table>(command.destination)) {
        return general("EXTRACT writes to a table: use TO <table name>, or leave TO out to view the result");
    }
    // Screen passes the check above but has no table to add to, so APPEND is refused for it.
    if (command.append && !std::holds_alternative<destination::Table>(command.destination)) {
        return general("APPEND needs TO <table name>");
    }
    auto input = context.operations(command.operations);
    if (!input) {
        return std::unexpected(std::move(input.error()));
    }
    // The star stays in place unless the fields are an explicit item list.
    std::string projection = "*";
    if (const auto *items = std::get_if<field_spec::Items>(&command.fields)) {
        if (items->items.empty()) {
            return general("EXTRACT needs at least one field");
        }
        projection.clear();
        std::vector<std::string> used;
        for (const auto &item : items->items) {
            // The alias, if given, is the output name. value_or returns a temporary, which this
            // const reference keeps alive for the iteration.
            const std::string &name = item.alias.value_or(item.name);
            // Names are compared without ASCII case, so Amount and another item AS amount clash.
            // This runs before the item is translated, so a repeated name is reported first.
            for (const auto &earlier : used) {
                if (names::equal_ignore_ascii_case(earlier, name)) {
                    return general(
                        text::format("EXTRACT output name '{}' is used twice; rename one with AS", name));
                }
            }
            used.push_back(name);
            auto sql = context.item(item);
            if (!sql) {
                return std::unexpected(std::move(sql.error()));
            }
            projection +=
                (projection.empty() ? "" : ", ") + text::format("{} AS {}", *sql, names::quote_ident(name));
        }
    }
    std::string sql =
        planner::numbered(text::format("SELECT {} FROM ({})", projection, planner::clean(*input)));
    return planner::table("EXTRACT", std::move(sql), command.destination, command.append, command.open);
}

} // namespace analytics::commands::extract_command_planner
