/*
 * Builds the ageing query from the inside out: the scoped input, then a layer that adds the age in
 * days, then one that derives a bucket label and a sort key from it. Without a subtotal those rows
 * are the result. With one, they become the source of a grouped query that counts and sums per
 * bucket. The clause, column and interval checks come before any SQL is built.
 */
#include "analytics/plan/commands/age/age_command_planner.hpp"

#include <array>

#include "analytics/plan/commands/summary_support.hpp"
#include "analytics/plan/sqlgen.hpp"
#include "base/names.hpp"
#include "base/text.hpp"

namespace analytics::commands::age_command_planner {
namespace {

using analytics::error::CommandError;
using summary_support::join;

constexpr std::array<std::string_view, 3> added_columns = {"age_days", "age_bucket", "age_bucket_sort"};

using analytics::error::general;

// The query passes the input through with SELECT *, so a column already bearing one of the added
// names would make later references to it ambiguous. The input's own spelling is returned for the
// message.
std::optional<std::string> clashing_column(const std::vector<ColumnInfo>& columns) {
    for (const auto& column : columns) {
        for (std::string_view added : added_columns) {
            if (names::equal_ignore_ascii_case(column.name, added)) {
                return column.name;
            }
        }
    }
    return std::nullopt;
}

bool increasing_positive(const std::vector<std::int64_t>& bounds) {
    // Starting from zero makes one comparison reject zero, negative, repeated and falling bounds.
    // An empty list passes.
    std::int64_t previous = 0;
    for (std::int64_t bound : bounds) {
        if (bound <= previous) {
            return false;
        }
        previous = bound;
    }
    return true;
}

} // namespace

// Bounds must be positive and increasing. For 30 and 60 the labels are "0-29 days", "30-59 days"
// and "60+ days", with sort keys 0, 30 and 60, the lower end of each range. With no bounds, every
// age from zero up falls into "0+ days".
std::pair<std::string, std::string> bucket_cases(const std::vector<std::int64_t>& bounds) {
    // CASE takes the first match, so the negative test must precede the bounds: an age of -5 is
    // also below 30. A null age satisfies no comparison and would end up in the open-ended ELSE
    // bucket without its own test. The keys -2 and -1 sort these two groups ahead of the rest.
    std::vector<std::string> labels = {"WHEN age_days IS NULL THEN 'NULL'",
                                       "WHEN age_days < 0 THEN 'FUTURE_DATED'"};
    std::vector<std::string> sorts = {"WHEN age_days IS NULL THEN -2", "WHEN age_days < 0 THEN -1"};
    std::int64_t lower = 0;
    for (std::int64_t bound : bounds) {
        const std::int64_t last = bound - 1;
        const std::string label = text::format("{}-{} {}", lower, last, last == 1 ? "day" : "days");
        labels.push_back(text::format("WHEN age_days < {} THEN {}", bound, names::quote_literal(label)));
        sorts.push_back(text::format("WHEN age_days < {} THEN {}", bound, lower));
        lower = bound;
    }
    return {
        text::format("CASE {} ELSE {} END", join(labels, " "),
                     names::quote_literal(text::format("{}+ days", lower))),
        text::format("CASE {} ELSE {} END", join(sorts, " "), lower),
    };
}

planner::Planned<plan::PlannedCommand> plan(AgeCommand command, const planner::Context& context) {
    const bool grouped = !std::holds_alternative<subtotal::None>(command.subtotal);
    if (command.key && !grouped) {
        return general("KEY requires SUBTOTAL");
    }
    if (auto clash = clashing_column(context.columns)) {
        return general(text::format("AGE adds a '{}' column; rename the source field first", *clash));
    }
    const std::vector<std::int64_t> bounds = command.interval.value_or(std::vector<std::int64_t>{});
    if (!increasing_positive(bounds)) {
        return general("AGE intervals must be positive and increase");
    }

    auto input = TRY(context.base(command.scope));
    auto date = TRY(context.field(command.field));
    const std::string cutoff =
        command.cutoff ? "DATE " + names::quote_literal(*command.cutoff) : std::string("current_date");
    const auto [label_case, sort_case] = bucket_cases(bounds);
    // The age is computed one level down so that both CASE texts can refer to it by name. A date
    // ten days before the cutoff gives 10, and one three days after it gives -3, which is labelled
    // FUTURE_DATED. The cast to DATE drops any time of day.
    plan::LogicalPlan aged = plan::select("SELECT *, {} AS age_bucket, {} AS age_bucket_sort FROM (SELECT *, "
                                          "date_diff('day', CAST({} AS DATE), {}) AS age_days FROM ({}))",
                                          label_case, sort_case, date, cutoff, std::move(input));
    if (!grouped) {
        return planner::table("AGE", std::move(aged), command.output.to, command.output.append, false);
    }

    std::vector<std::string> select = {"age_bucket", "count(*) AS row_count"};
    // The sort key is grouped without being selected because ORDER BY needs it. Each label has
    // exactly one key, so this splits no bucket.
    std::vector<std::string> groups = {"age_bucket", "age_bucket_sort"};
    std::vector<std::string> order = {"age_bucket_sort"};
    if (command.key) {
        // The key goes into all three lists: a bucket then yields one row per key value, with
        // buckets still ordered first.
        auto key = TRY(context.field(*command.key));
        select.push_back(key);
        groups.push_back(key);
        order.push_back(key);
    }
    auto fields = TRY(summary_support::numeric_subtotals(command.subtotal, context, "AGE SUBTOTAL"));
    for (const auto& field : fields) {
        const std::string quoted = names::quote_ident(field);
        // The suffix keeps the aggregates of one field apart: "amount" gives "amount_subtotal"
        // and, with statistics, "amount_avg", "amount_min" and "amount_max".
        select.push_back(text::format("sum({}) AS {}", quoted, names::quote_ident(field + "_subtotal")));
        if (command.statistics) {
            for (std::string_view function : {"avg", "min", "max"}) {
                select.push_back(text::format("{}({}) AS {}", function, quoted,
                                              names::quote_ident(field + "_" + std::string(function))));
            }
        }
    }
    plan::LogicalPlan buckets =
        plan::select("SELECT {} FROM ({}) GROUP BY {} ORDER BY {}", join(select, ", "), std::move(aged),
                     join(groups, ", "), join(order, ", "));
    return planner::table("AGE", planner::numbered(context.work, std::move(buckets)), command.output.to,
                          command.output.append, false);
}

} // namespace analytics::commands::age_command_planner
