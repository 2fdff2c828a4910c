/*
 * Adds one computed column to the input through a SELECT, after checking the new name and the
 * destination. Both checks come before the expressions are bound, so their errors are reported
 * first. The input is taken with an empty Scope, so no record filter applies here.
 */
#include "analytics/plan/commands/define_field/define_field_command_planner.hpp"

#include <utility>

#include "base/names.hpp"
#include "base/text.hpp"

namespace analytics::commands::define_field_command_planner {
namespace {

using analytics::error::CommandError;

using analytics::error::general;

// Strips only these six ASCII characters, and only at the ends. Text made up entirely of them
// becomes empty, which plan refuses.
std::string trimmed(std::string_view text) {
    const auto blank = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    };
    while (!text.empty() && blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && blank(text.back())) {
        text.remove_suffix(1);
    }
    return std::string(text);
}

} // namespace

planner::Planned<plan::PlannedCommand> plan(DefineFieldCommand command, const planner::Context& context) {
    const std::string name = trimmed(command.name);
    if (name.empty()) {
        return general("DEFINE FIELD needs a field name");
    }
    for (const auto& column : context.columns) {
        // Case is ignored, so "amount" is refused when "Amount" exists.
        if (names::equal_ignore_ascii_case(column.name, name)) {
            return general(text::format("'{}' is already a field in this table; choose another name", name));
        }
    }
    if (command.output.to && !std::holds_alternative<destination::Table>(*command.output.to)) {
        return general(
            "DEFINE FIELD writes to a table: use TO <table name>, or leave TO out to view the result");
    }
    std::vector<std::pair<dsl::Expr, dsl::Expr>> pairs;
    for (auto& value : command.values) {
        // The value goes first and its condition second, in the order the user wrote them. Both
        // are moved out, so command.values must not be read afterwards.
        pairs.emplace_back(std::move(value.value), std::move(value.condition));
    }
    auto bound = TRY(context.binder().conditional(pairs, command.fallback));
    auto input = TRY(context.base(Scope{}));
    plan::LogicalPlan defined = planner::numbered(
        context.work, plan::select("SELECT *, {} AS {} FROM ({})", bound.sql, names::quote_ident(name),
                                   planner::clean(context.work, std::move(input))));
    return planner::table("DEFINE FIELD", std::move(defined), command.output.to, false, command.output.open);
}

} // namespace analytics::commands::define_field_command_planner
