#include "analytics/plan/commands/verify/verify_command_planner.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "analytics/plan/sqlgen.hpp"
#include "base/names.hpp"
#include "base/text.hpp"

namespace analytics::commands::verify_command_planner {

planner::Planned<plan::PlannedCommand> plan(VerifyCommand command, const planner::Context& context) {
    auto input = TRY(context.base(command.scope));
    auto names = TRY(context.fields(command.fields));
    std::string reasons;
    // A field named again would only repeat its reason; the first spelling names it.
    std::vector<std::string> checked;
    for (const auto& name : names) {
        auto column = TRY(context.field(name));
        if (std::find(checked.begin(), checked.end(), column) != checked.end()) {
            continue;
        }
        checked.push_back(column);
        reasons += text::format(
            "{}CASE WHEN {} IS NULL THEN {} WHEN CAST({} AS VARCHAR)='' THEN {} ELSE '' END",
            reasons.empty() ? "" : ", ", column, names::quote_literal(text::format("{}: NULL value", name)),
            column, names::quote_literal(text::format("{}: EMPTY value", name)));
    }
    const std::string rn = context.work.rn();
    // Only the record number goes along with the reasons, so a column of the table named like an
    // output column cannot clash with it.
    plan::LogicalPlan listed = plan::select(
        "SELECT {}, {}+1 AS record_number, error_reason FROM (SELECT {}, concat_ws(', ',{}) AS error_reason "
        "FROM ({})) WHERE replace(error_reason,', ','')<>'' ORDER BY {} LIMIT {}",
        rn, rn, rn, reasons, std::move(input), rn, sqlgen::limit_count(command.error_limit));
    return planner::table("VERIFY", std::move(listed), command.output.to, command.output.append, false);
}

} // namespace analytics::commands::verify_command_planner
