#include "analytics/plan/commands/clean/clean_command_planner.hpp"

#include <string>
#include <vector>

#include "base/names.hpp"
#include "base/text.hpp"

namespace analytics::commands::clean_command_planner {

namespace {

// Texts to remove up to this many are written as nested replace() calls.
constexpr std::size_t most_nested_removals = 64;

} // namespace

planner::Planned<plan::PlannedCommand> plan(CleanCommand command, const planner::Context& context) {
    auto input = TRY(context.base(command.scope));
    auto names = TRY(context.fields(command.fields));
    // A field named twice would be replaced twice, which the engine refuses.
    const std::vector<std::string> fields = planner::dedup_ci(names);
    if (fields.empty()) {
        return std::unexpected(analytics::error::CommandError::general("CLEAN requires at least one field"));
    }
    std::string items;
    for (const auto& name : fields) {
        const std::string written = names::quote_ident(name);
        std::string cleaned = text::format("CAST({} AS VARCHAR)", written);
        if (command.remove.size() <= most_nested_removals) {
            for (const auto& removed : command.remove) {
                cleaned = text::format("replace({}, {}, '')", cleaned, names::quote_literal(removed));
            }
        } else {
            // One replace() inside another per text nests as deep as the list is long, past what
            // the engine parses; folding the list applies the same replaces in the same order.
            std::string texts;
            for (const auto& removed : command.remove) {
                texts += (texts.empty() ? "" : ", ") + names::quote_literal(removed);
            }
            cleaned = text::format("list_reduce(list_prepend({}, [{}]), lambda cleaned, removed: "
                                   "replace(cleaned, removed, ''))",
                                   cleaned, texts);
        }
        if (command.trim) {
            cleaned = text::format("trim({})", cleaned);
        }
        cleaned = text::format(command.numeric ? "TRY_CAST({} AS DOUBLE)" : "CAST({} AS VARCHAR)", cleaned);
        std::string target;
        if (command.augment) {
            target = names::quote_ident(name + "_clean");
        } else {
            // In place the column keeps the name the table gives it, however the field was written.
            auto stored = TRY(context.field(name));
            target = std::move(stored);
        }
        items += text::format("{}{} AS {}", items.empty() ? "" : ", ", cleaned, target);
    }
    const std::string select = command.augment ? "*, " + items : "* REPLACE (" + items + ")";
    return planner::table("CLEAN", plan::select("SELECT {} FROM ({})", select, std::move(input)),
                          command.output.to, command.output.append, command.output.open);
}

} // namespace analytics::commands::clean_command_planner
