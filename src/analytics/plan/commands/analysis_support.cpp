/*
 * Two helpers for building an analysis command's result. One checks and adjusts the destination
 * before handing the plan on to planner::table; the other produces the aggregate expressions for a
 * SELECT list. Both report a bad request as an error instead of a plan.
 */
#include "analytics/plan/commands/analysis_support.hpp"

#include "base/names.hpp"
#include "base/text.hpp"

namespace analytics::commands::analysis_support {
namespace {

using analytics::error::CommandError;

using analytics::error::general;

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Dots, slashes and spaces are all refused, so an accepted name cannot carry a path. A digit may
// appear anywhere but first.
bool valid_fil_base(std::string_view name) {
    if (name.empty() || name.size() > 64 || !(is_ascii_letter(name.front()) || name.front() == '_')) {
        return false;
    }
    for (char c : name) {
        if (!(is_ascii_letter(c) || (c >= '0' && c <= '9') || c == '_')) {
            return false;
        }
    }
    return true;
}

} // namespace

planner::Planned<plan::PlannedCommand> analysis_table(std::string_view command, plan::LogicalPlan plan,
                                                      const std::optional<Destination>& destination,
                                                      bool append, bool open) {
    // The rename below works on a copy, leaving the caller's destination as it was.
    std::optional<Destination> target = destination;
    if (target) {
        if (auto* named = std::get_if<destination::Table>(&*target)) {
            // Upper case is used only to recognise the suffix in any case. The base is cut from
            // the original text, so "Sales.fil" becomes "Sales". A name without the suffix goes
            // through unchanged.
            const std::string upper = text::ascii_upper(named->name);
            if (upper.ends_with(".FIL")) {
                std::string base = named->name.substr(0, named->name.size() - 4);
                if (!valid_fil_base(base)) {
                    return general("Use a .FIL table name without a filesystem path, at most 64 letters, "
                                   "digits or underscores");
                }
                named->name = std::move(base);
            }
        }
    }
    // With no destination both flags are false, so OPEN or APPEND on its own is refused below.
    const bool is_table = target && std::holds_alternative<destination::Table>(*target);
    const bool is_file = target && std::holds_alternative<destination::File>(*target);
    if (target && std::holds_alternative<destination::Print>(*target)) {
        return general("Printing is not supported; use SCREEN or an output file");
    }
    if (open && !is_table) {
        return general("OPEN requires an output table");
    }
    if (append && !is_table && !is_file) {
        return general("APPEND requires an output table or file");
    }
    return planner::table(command, std::move(plan), target, append, open);
}

planner::Planned<std::vector<std::string>> analysis_aggregates(const planner::Context& context,
                                                               const std::vector<std::string>& operands,
                                                               bool statistics) {
    // The count comes first, even when there are no operands. An operand "Amount" then adds
    // "Amount_SUM" and, with statistics, "Amount_MIN", "Amount_MAX" and "Amount_AVG", in that
    // order. The first operand that cannot be resolved ends the whole call with its error.
    std::vector<std::string> out{"count(*) AS COUNT"};
    for (const auto& operand : operands) {
        auto sql = TRY(context.analysis_field(operand));
        out.push_back(text::format("sum({}) AS {}", sql, names::quote_ident(operand + "_SUM")));
        if (statistics) {
            for (const auto& [function, suffix] :
                 {std::pair{"min", "_MIN"}, {"max", "_MAX"}, {"avg", "_AVG"}}) {
                out.push_back(
                    text::format("{}({}) AS {}", function, sql, names::quote_ident(operand + suffix)));
            }
        }
    }
    return out;
}

} // namespace analytics::commands::analysis_support
