#include "analytics/commands/duplicates/duplicates_command_planner.hpp"

#include <string>
#include <vector>

#include "analytics/commands/summary_support.hpp"
#include "base/names.hpp"
#include "base/text.hpp"

namespace analytics::commands::duplicates_command_planner {
namespace {

// `base`, or `base` followed by "_2", "_3", ... : the first that no input column has, ignoring case.
std::string unique_name(const std::vector<ColumnInfo> &columns, const std::string &base) {
    auto taken = [&](const std::string &name) {
        for (const auto &column : columns) {
            if (names::equal_ignore_ascii_case(column.name, name)) {
                return true;
            }
        }
        return false;
    };
    if (!taken(base)) {
        return base;
    }
    for (std::size_t n = 2;; ++n) {
        std::string candidate = base + "_" + std::to_string(n);
        if (!taken(candidate)) {
            return candidate;
        }
    }
}

} // namespace

planner::Planned<plan::PlannedCommand> plan(DuplicatesCommand command, const planner::Context &context) {
    const std::string rn = names::quote_ident(plan::record_order_column);
    auto input = context.base(command.scope);
    if (!input) {
        return forward_error(std::move(input));
    }
    std::vector<std::string> keys;
    if (!command.keys) {
        for (const auto &column : context.columns) {
            keys.push_back(names::quote_ident(column.name));
        }
    } else {
        for (const auto &key : *command.keys) {
            auto sql = context.key(key);
            if (!sql) {
                return forward_error(std::move(sql));
            }
            keys.push_back(std::move(*sql));
        }
    }
    const std::string group = names::quote_ident(unique_name(context.columns, "GROUP_NUM"));
    const std::string count = names::quote_ident(unique_name(context.columns, "__dup_count"));
    // The keys as columns of their own, so that the groups can be joined back on them.
    std::vector<std::string> keyed;
    std::vector<std::string> helpers;
    std::vector<std::string> on;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        helpers.push_back(names::quote_ident(unique_name(context.columns, "__dup_key" + std::to_string(i))));
        keyed.push_back(keys[i] + " AS " + helpers.back());
        // Missing keys are equal to each other, as they are when grouping.
        on.push_back(text::format("t.{} IS NOT DISTINCT FROM g.{}", helpers.back(), helpers.back()));
    }
    const std::string helper_list = summary_support::join(helpers, ", ");

    std::string projection;
    if (std::holds_alternative<other_selection::All>(command.other)) {
        projection = "* EXCLUDE (" + rn + ", " + count + ", " + helper_list + ")";
    } else {
        std::vector<std::string> items = keys;
        if (const auto *list = std::get_if<other_selection::List>(&command.other)) {
            for (const auto &name : list->names) {
                auto field = context.field(name);
                if (!field) {
                    return forward_error(std::move(field));
                }
                if (std::find(items.begin(), items.end(), *field) == items.end()) {
                    items.push_back(std::move(*field));
                }
            }
        }
        projection = summary_support::join(items, ", ");
    }
    // The duplicated keys are found by grouping (no sort of the records) and numbered in key order;
    // the records are then joined to their group, and ordered by group and record order through one
    // composite number rather than a numbering sort of their own.
    plan::LogicalPlan rows =
        plan::select("SELECT (CAST({} AS HUGEINT) << 64) + {} AS {}, {}, {} AS {} FROM (SELECT t.*, g.{} "
                     "FROM (SELECT *, {} FROM "
                     "({})) t JOIN (SELECT {}, row_number() OVER (ORDER BY {}) AS {} FROM (SELECT {} FROM "
                     "(SELECT {} FROM ({})) "
                     "GROUP BY ALL HAVING count(*) > 1)) g ON {})",
                     count, rn, rn, projection, count, group, count, summary_support::join(keyed, ", "),
                     *input, helper_list, helper_list, count, helper_list, summary_support::join(keyed, ", "),
                     std::move(*input), summary_support::join(on, " AND "));
    return planner::table("DUPLICATES", std::move(rows), command.output.to, command.output.append, false);
}

} // namespace analytics::commands::duplicates_command_planner
