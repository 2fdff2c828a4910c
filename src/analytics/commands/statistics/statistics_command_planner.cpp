/*
 * Turns a STATISTICS command into one SQL query with a row per statistic and a column per numeric
 * field. The fields are resolved first, then an aggregate query computes all the values as a
 * single wide row. A second stage turns that row on its side: one SELECT per statistic picks its
 * value for each field, and UNION ALL stacks them. Both stages walk the same table of statistics
 * and build column names with the same helper, so a key or option changed for one must hold for
 * the other.
 */
#include "analytics/commands/statistics/statistics_command_planner.hpp"

#include <algorithm>
#include <array>

#include "analytics/commands/summary_support.hpp"
#include "analytics/sqlgen.hpp"
#include "base/names.hpp"
#include "base/text.hpp"

namespace analytics::commands::statistics_command_planner {
namespace {

using summary_support::join;

// Cap on the High rows and, separately, on the Low rows. A larger request is cut to it without an
// error; each extra value costs two columns per field and two more SELECTs.
constexpr std::uint64_t most_extremes = 100;

struct Statistic {
    // Joined to the field name to form a column of the wide row, so two entries with the same key
    // would produce the same column twice.
    std::string_view key;
    std::string_view label;
    std::string_view expression;     // every {} stands for the field
    bool StatisticsCommand::*option; // null: always given
};

// In output order.
constexpr std::array<Statistic, 14> statistics = {{
    {"count", "Count", "count({})", nullptr},
    {"sum", "Sum", "sum({})", nullptr},
    {"min", "Min", "min({})", nullptr},
    {"max", "Max", "max({})", nullptr},
    {"avg", "Avg", "avg({})", nullptr},
    {"median", "Median", "median({})", nullptr},
    {"mode", "Mode", "mode({})", nullptr},
    {"nulls", "NullCount", "count(*) - count({})", &StatisticsCommand::null_count},
    {"distinct", "DistinctCount", "count(DISTINCT {})", &StatisticsCommand::distinct_count},
    {"stddev", "Stddev", "stddev_samp({})", &StatisticsCommand::std},
    {"variance", "Variance", "var_samp({})", &StatisticsCommand::variance},
    {"q1", "Q1", "quantile_cont({}, 0.25)", &StatisticsCommand::modmedq},
    {"q3", "Q3", "quantile_cont({}, 0.75)", &StatisticsCommand::modmedq},
    {"modmedian", "Midhinge", "(quantile_cont({}, 0.25) + quantile_cont({}, 0.75)) / 2",
     &StatisticsCommand::modmedq},
}};

// The null test has to come first, since applying a null member pointer to the command is
// undefined behaviour.
bool given(const StatisticsCommand &command, const Statistic &statistic) {
    return statistic.option == nullptr || command.*(statistic.option);
}

// Quoting happens after the parts are joined, so a field name with spaces still makes one
// identifier: Unit Price and sum become "Unit Price_sum".
std::string column(std::string_view field, std::string_view key) {
    return names::quote_ident(std::string(field) + "_" + std::string(key));
}

} // namespace

std::vector<std::pair<std::string, std::string>> statistic_rows() {
    std::vector<std::pair<std::string, std::string>> rows;
    for (const auto &statistic : statistics) {
        if (statistic.option == nullptr) {
            rows.emplace_back(statistic.label, statistic.key);
        }
    }
    return rows;
}

// Stops at the first name that fails and returns its error. Order and repeats are kept; plan drops
// the repeats.
planner::Planned<std::vector<std::string>> resolve_fields(const std::vector<std::string> &names,
                                                          const planner::Context &context) {
    std::vector<std::string> out;
    for (const auto &name : names) {
        auto stored = context.numeric_field(name, "STATISTICS");
        if (!stored) {
            return forward_error(std::move(stored));
        }
        out.push_back(std::move(*stored));
    }
    return out;
}

planner::Planned<plan::PlannedCommand> plan(StatisticsCommand command, const planner::Context &context) {
    auto input = context.base(command.scope);
    if (!input) {
        return forward_error(std::move(input));
    }
    std::vector<std::string> fields;
    if (command.fields) {
        auto resolved = resolve_fields(*command.fields, context);
        if (!resolved) {
            return forward_error(std::move(resolved));
        }
        fields = std::move(*resolved);
    } else {
        fields = context.numeric();
    }
    // Two spellings such as Amount and amount would otherwise yield clashing columns in the wide
    // row and in the result.
    fields = planner::dedup_ci(fields);
    if (fields.empty()) {
        return std::unexpected(analytics::error::CommandError::general("STATISTICS needs numeric fields"));
    }
    // 250 gives n = 100, and 5 stays 5. With 0 the lists and the High and Low rows are left out
    // altogether.
    const std::uint64_t n = std::min(command.number, most_extremes);
    const bool extremes = command.number > 0;

    std::vector<std::string> inner;
    std::vector<std::string> outer;
    for (const auto &field : fields) {
        const std::string quoted = names::quote_ident(field);
        for (const auto &statistic : statistics) {
            if (!given(command, statistic)) {
                continue;
            }
            const std::string name = column(field, statistic.key);
            // The quoted field is passed twice because the Midhinge expression has two
            // placeholders; the others use just the first.
            inner.push_back(
                text::format("{} AS {}", text::format(statistic.expression, quoted, quoted), name));
            outer.push_back(name);
        }
        if (!extremes) {
            continue;
        }
        const std::string high = names::quote_ident(field + "__hi");
        const std::string low = names::quote_ident(field + "__lo");
        // Nulls are filtered out so that they never take up a High or Low place. Repeated values
        // stay, so 9, 9, 7 gives High 1 = 9, High 2 = 9 and High 3 = 7.
        inner.push_back(text::format("list({} ORDER BY {} DESC) FILTER (WHERE {} IS NOT NULL) AS {}", quoted,
                                     quoted, quoted, high));
        inner.push_back(text::format("list({} ORDER BY {} ASC) FILTER (WHERE {} IS NOT NULL) AS {}", quoted,
                                     quoted, quoted, low));
        // Unpacks each list into scalar columns, for example "Amount__hi"[1] AS "Amount_high_1".
        // SQL lists count from 1, hence the loop bounds, and reading past the end gives NULL, so a
        // field with three values has empty High 4 and High 5.
        for (const auto &[list, prefix] : {std::pair{high, "high_"}, std::pair{low, "low_"}}) {
            for (std::uint64_t i = 1; i <= n; ++i) {
                outer.push_back(
                    text::format("{}[{}] AS {}", list, i, column(field, prefix + std::to_string(i))));
            }
        }
    }
    // The inner SELECT holds aggregates without GROUP BY, so it returns exactly one row even when
    // no record is in scope. The outer one reads the finished lists, which are therefore built
    // once and not per position.
    plan::LogicalPlan one_row = plan::select("SELECT {} FROM (SELECT {} FROM ({}))", join(outer, ", "),
                                             join(inner, ", "), std::move(*input));

    // These keys must match the columns made above, so the same option test and the same n apply;
    // an extra row here would select a column that doesn't exist.
    std::vector<std::pair<std::string, std::string>> rows;
    for (const auto &statistic : statistics) {
        if (given(command, statistic)) {
            rows.emplace_back(statistic.label, statistic.key);
        }
    }
    if (extremes) {
        for (const auto &[label, key] : {std::pair{"High ", "high_"}, std::pair{"Low ", "low_"}}) {
            for (std::uint64_t i = 1; i <= n; ++i) {
                rows.emplace_back(label + std::to_string(i), key + std::to_string(i));
            }
        }
    }
    std::vector<std::string> selects;
    for (std::size_t p = 0; p < rows.size(); ++p) {
        std::vector<std::string> cells;
        for (const auto &field : fields) {
            // Counts, sums and averages end up under each other in one column, so all are cast to
            // a common type for the UNION.
            cells.push_back(text::format("CAST({} AS DOUBLE) AS {}", column(field, rows[p].second),
                                         names::quote_ident(field)));
        }
        // With p = 1 and the field Amount this reads SELECT 1 AS __ord, 'Sum' AS "Statistic",
        // CAST("Amount_sum" AS DOUBLE) AS "Amount" FROM s.
        selects.push_back(text::format("SELECT {} AS __ord, {} AS {}, {} FROM s", p,
                                       names::quote_literal(rows[p].first), names::quote_ident("Statistic"),
                                       join(cells, ", ")));
    }
    // UNION ALL promises no row order, so __ord restores that of rows and is then dropped from the
    // output.
    plan::LogicalPlan listed = plan::select("SELECT * EXCLUDE (__ord) FROM (WITH s AS ({}) {} ORDER BY __ord)",
                                            std::move(one_row), join(selects, " UNION ALL "));
    return planner::table("STATISTICS", planner::numbered(std::move(listed)), command.output.to, command.output.append, false);
}

} // namespace analytics::commands::statistics_command_planner
