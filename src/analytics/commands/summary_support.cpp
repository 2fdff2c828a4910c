/*
 * Holds number formatting and SUBTOTAL resolution for the summary planners. A selection is
 * expanded to names, each name is checked as numeric, and the stored names are then freed of
 * repeats.
 */
#include "analytics/commands/summary_support.hpp"

#include <charconv>
#include <system_error>

#include "analytics/commands/planner.hpp"

namespace analytics::commands::summary_support {

std::string number(double value) {
    // Fixed notation of the largest finite double takes 309 digits.
    char buffer[400];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    if (ec != std::errc()) {
        return "NULL";
    }
    return std::string(buffer, end);
}

planner::Planned<std::vector<std::string>> numeric_subtotals(const SubtotalSelection &selection,
                                                             const planner::Context &context,
                                                             std::string_view word) {
    auto names = context.subtotal(selection);
    if (!names) {
        return forward_error(std::move(names));
    }
    std::vector<std::string> stored;
    for (const auto &name : *names) {
        // One field that fails ends the call with its error, so callers never get a partial list.
        auto numeric = context.numeric_field(name, word);
        if (!numeric) {
            return forward_error(std::move(numeric));
        }
        stored.push_back(std::move(*numeric));
    }
    // Repeats are dropped after the lookup, so it is the stored names that are compared, not the
    // spellings in the command.
    return planner::dedup_ci(stored);
}

} // namespace analytics::commands::summary_support
