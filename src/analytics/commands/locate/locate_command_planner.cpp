/*
 * Plans LOCATE as a query giving at most one record, found either by its number or as the first to
 * meet a condition. Both forms turn the 0-based record order into a RECORD_NUMBER counted from 1.
 */
#include "analytics/commands/locate/locate_command_planner.hpp"

#include <string>

#include "analytics/sqlgen.hpp"
#include "base/text.hpp"

namespace analytics::commands::locate_command_planner {

planner::Planned<planner::LegacyPlan> plan(LocateCommand command, const planner::Context &context) {
    std::string sql;
    if (const auto *record = std::get_if<locate::Record>(&command.form)) {
        // Zero must be refused before the subtraction below, where the unsigned value would wrap
        // around.
        if (record->number == 0) {
            return std::unexpected(analytics::error::CommandError::general("Record numbers start at 1"));
        }
        auto input = context.base(std::nullopt, std::nullopt, std::nullopt, std::nullopt);
        if (!input) {
            return std::unexpected(std::move(input.error()));
        }
        // Record 5 is matched where the order column is 4 and shown as 5; a number past the end
        // gives no rows.
        sql = text::format("SELECT {}+1 AS RECORD_NUMBER, * EXCLUDE ({}) FROM ({}) WHERE {}={}", sqlgen::rn(),
                           sqlgen::rn(), sqlgen::to_sql(*input), sqlgen::rn(),
                           std::to_string(record->number - 1));
    } else {
        const auto &form = std::get<locate::Condition>(command.form);
        auto input = context.base(form.if_condition, form.while_condition, form.first, form.next);
        if (!input) {
            return std::unexpected(std::move(input.error()));
        }
        // Ordering before LIMIT 1 makes the earliest match the one returned.
        sql = text::format("SELECT {}+1 AS RECORD_NUMBER, * EXCLUDE ({}) FROM ({}) ORDER BY {} LIMIT 1",
                           sqlgen::rn(), sqlgen::rn(), sqlgen::to_sql(*input), sqlgen::rn());
    }
    return planner::table("LOCATE", planner::numbered(sql), std::nullopt, false, false);
}

} // namespace analytics::commands::locate_command_planner
