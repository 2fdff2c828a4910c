/*
 * Finds one record, either by its number or as the first that meets a scope, and returns it with a
 * RECORD_NUMBER column. Stored numbers count from 0 and shown ones from 1, hence the +1 and -1.
 */
#include "analytics/plan/commands/locate/locate_command_planner.hpp"

#include <string>

#include "analytics/plan/sqlgen.hpp"
#include "base/text.hpp"

namespace analytics::commands::locate_command_planner {

planner::Planned<plan::PlannedCommand> plan(LocateCommand command, const planner::Context& context) {
    plan::LogicalPlan found = plan::select("");
    if (const auto* record = std::get_if<locate::Record>(&command.form)) {
        // Zero has no stored counterpart, as the subtraction below would go under the first
        // record.
        if (record->number == 0) {
            return std::unexpected(analytics::error::CommandError::general("Record numbers start at 1"));
        }
        // An empty scope makes the number count over the whole table.
        auto input = TRY(context.base(Scope{}));
        found = plan::select("SELECT {}+1 AS RECORD_NUMBER, * EXCLUDE ({}) FROM ({}) WHERE {}={}",
                             context.work.rn(), context.work.rn(), std::move(input), context.work.rn(),
                             std::to_string(record->number - 1));
    } else {
        const auto& form = std::get<locate::Condition>(command.form);
        auto input = TRY(context.base(form.scope));
        // The lowest record number wins; if nothing meets the scope, the result is empty.
        found = plan::select("SELECT {}+1 AS RECORD_NUMBER, * EXCLUDE ({}) FROM ({}) ORDER BY {} LIMIT 1",
                             context.work.rn(), context.work.rn(), std::move(input), context.work.rn());
    }
    return planner::table("LOCATE", planner::numbered(context.work, std::move(found)), std::nullopt, false,
                          false);
}

} // namespace analytics::commands::locate_command_planner
