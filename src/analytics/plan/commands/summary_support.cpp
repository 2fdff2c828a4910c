/*
 * Builds the SQL pieces that summary plans share: number literals, numeric subtotal fields,
 * operands for interpolated middle values, and numbered runs of equal keys. Fields and column
 * types come from the planner context, and results are SQL text or a plan wrapped around the
 * caller's plan. Numbering runs depends on rows arriving in record order, so it first sends its
 * input through the ordering step, which adds a sort only where the plan's shape does not already
 * give that order.
 */
#include "analytics/plan/commands/summary_support.hpp"

#include <charconv>
#include <system_error>

#include "analytics/plan/commands/planner.hpp"
#include "analytics/plan/sqlgen.hpp"
#include "base/names.hpp"
#include "db/types.hpp"

namespace analytics::commands::summary_support {

std::string number(double value) {
    // Fixed notation of the largest finite double takes 309 digits.
    char buffer[400];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    if (ec != std::errc()) {
        return "NULL";
    }
    // to_chars writes no terminating zero, so the string is cut at the end it reports.
    return std::string(buffer, end);
}

planner::Planned<std::vector<std::string>> numeric_subtotals(const SubtotalSelection& selection,
                                                             const planner::Context& context,
                                                             std::string_view word) {
    auto names = TRY(context.subtotal(selection));
    std::vector<std::string> stored;
    for (const auto& name : names) {
        // The first field that is not numeric ends the call with its error, so the caller gets the
        // full list or none.
        auto numeric = TRY(context.numeric_field(name, word));
        stored.push_back(std::move(numeric));
    }
    return planner::dedup_ci(stored);
}

MiddleValues middle_values(const planner::Context& context, std::string_view name, const std::string& sql) {
    // The fallback for non-decimal fields, decimals without places, and names that match no
    // column.
    MiddleValues real{text::format("CAST({} AS DOUBLE)", sql), 1};
    for (const auto& column : context.columns) {
        if (!names::equal_ignore_ascii_case(column.name, name)) {
            continue;
        }
        const db::SqlType type = db::classify(column.sql_type);
        if (type.family != db::TypeFamily::decimal || type.scale == 0) {
            return real;
        }
        // Ten to the power of the scale: a scale of 2 gives 100, so 1.02 and 2.03 become 102 and
        // 203, and their median 152.5 divided by 100 is 1.525.
        std::uint64_t unit = 1;
        for (int i = 0; i < type.scale; ++i) {
            unit *= 10;
        }
        const bool wide = type.width > 18;
        const char* integer = wide ? "HUGEINT" : "BIGINT";
        // The engine keeps the product's scale, so x * 10^s needs width + scale digits and fails on
        // values near the type's top. The whole part and the fraction scaled apart never do.
        if (type.width + type.scale > (wide ? 38 : 18)) {
            // DECIMAL(18,2) comes here, since 18 + 2 exceeds 18, and 1.02 becomes 1 * 100 + 2 =
            // 102. DECIMAL(10,2) gives only 12 and takes the single product below.
            return {text::format("CAST(trunc({}) AS {}) * {} + CAST(({} - trunc({})) * {} AS {})", sql,
                                 integer, unit, sql, sql, unit, integer),
                    unit};
        }
        return {text::format("CAST({} * {} AS {})", sql, unit, integer), unit};
    }
    return real;
}

namespace {

bool comes_in_record_order(const plan::LogicalPlan& plan, bool limit_passes) {
    if (std::holds_alternative<plan::node::Scan>(plan.node)) {
        return true;
    }
    if (const auto* filter = std::get_if<plan::node::Filter>(&plan.node)) {
        return comes_in_record_order(*filter->input, limit_passes);
    }
    if (const auto* scope = std::get_if<plan::node::Scope>(&plan.node)) {
        // A limit ends in ORDER BY; WHILE goes through a window whose output order is the engine's.
        if (scope->limit) {
            return limit_passes;
        }
        return !scope->while_condition && comes_in_record_order(*scope->input, limit_passes);
    }
    // Other nodes count as unordered, which at worst costs a sort that was not needed.
    return false;
}

} // namespace

plan::LogicalPlan in_record_order(const planner::Context& context, plan::LogicalPlan input,
                                  bool for_lookahead) {
    if (comes_in_record_order(input, !for_lookahead)) {
        return input;
    }
    return plan::select("SELECT * FROM ({}) ORDER BY {}", std::move(input), context.work.rn());
}

plan::LogicalPlan numbered_runs(plan::LogicalPlan input, const std::vector<std::string>& keys,
                                const planner::Context& context, const std::string& run) {
    // At least one key is needed, as the joined conditions fill a CASE WHEN.
    std::vector<std::string> same;
    for (const auto& key : keys) {
        same.push_back(text::format("{} IS NOT DISTINCT FROM lag({}) OVER ()", key, key));
    }
    const std::string change = context.work.column("change");
    // Keys A, A, B, A give changes 1, 0, 1, 1 and running sums 1, 1, 2, 3, so the second stretch
    // of A is a run of its own.
    return plan::select("SELECT *,sum({}) OVER (ROWS UNBOUNDED PRECEDING) AS {} FROM (SELECT *,CASE WHEN {} "
                        "THEN 0 ELSE 1 END AS {} FROM ({}))",
                        change, names::quote_ident(run), join(same, " AND "), change,
                        in_record_order(context, std::move(input)));
}

} // namespace analytics::commands::summary_support
