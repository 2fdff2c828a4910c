#include "analytics/plan/commands/statistics/statistics_command_planner.hpp"

#include <algorithm>
#include <array>

#include "analytics/plan/commands/summary_support.hpp"
#include "analytics/plan/sqlgen.hpp"
#include "base/names.hpp"
#include "base/text.hpp"

namespace analytics::commands::statistics_command_planner {
namespace {

using summary_support::join;

constexpr std::uint64_t most_extremes = 100;

struct Statistic {
    std::string_view key;
    std::string_view label;
    std::string_view expression;     // {F} stands for the field, {Q1} ... {H} for its middle values
    bool StatisticsCommand::*option; // null: always given
};

// In output order. The middle values (Q1, Q2 the median, Q3, H the midhinge) all read one list of
// the field's quartiles, so the engine sorts the values once for all of them.
constexpr std::array<Statistic, 14> statistics = {{
    {"count", "Count", "count({F})", nullptr},
    {"sum", "Sum", "sum({F})", nullptr},
    {"min", "Min", "min({F})", nullptr},
    {"max", "Max", "max({F})", nullptr},
    {"avg", "Avg", "avg({F})", nullptr},
    {"median", "Median", "{Q2}", nullptr},
    {"mode", "Mode", "{F}", nullptr}, // the most frequent value, found by a grouping of its own
    {"nulls", "NullCount", "count(*) - count({F})", &StatisticsCommand::null_count},
    {"distinct", "DistinctCount", "count(DISTINCT {F})", &StatisticsCommand::distinct_count},
    {"stddev", "Stddev", "stddev_samp({F})", &StatisticsCommand::std},
    {"variance", "Variance", "var_samp({F})", &StatisticsCommand::variance},
    {"q1", "Q1", "{Q1}", &StatisticsCommand::modmedq},
    {"q3", "Q3", "{Q3}", &StatisticsCommand::modmedq},
    {"modmedian", "Midhinge", "{H}", &StatisticsCommand::modmedq},
}};

bool given(const StatisticsCommand& command, const Statistic& statistic) {
    return statistic.option == nullptr || command.*(statistic.option);
}

std::string column(std::string_view field, std::string_view key) {
    return names::quote_ident(std::string(field) + "_" + std::string(key));
}

std::string fill(std::string_view expression, const std::vector<std::pair<std::string, std::string>>& holes) {
    std::string out;
    for (std::size_t i = 0; i < expression.size();) {
        bool filled = false;
        for (const auto& [hole, value] : holes) {
            if (expression.substr(i, hole.size()) == hole) {
                out += value;
                i += hole.size();
                filled = true;
                break;
            }
        }
        if (!filled) {
            out += expression[i++];
        }
    }
    return out;
}

} // namespace

std::vector<std::pair<std::string, std::string>> statistic_rows() {
    std::vector<std::pair<std::string, std::string>> rows;
    for (const auto& statistic : statistics) {
        if (statistic.option == nullptr) {
            rows.emplace_back(statistic.label, statistic.key);
        }
    }
    return rows;
}

planner::Planned<std::vector<std::string>> resolve_fields(const std::vector<std::string>& names,
                                                          const planner::Context& context) {
    std::vector<std::string> out;
    for (const auto& name : names) {
        auto stored = TRY(context.numeric_field(name, "STATISTICS"));
        out.push_back(std::move(stored));
    }
    return out;
}

planner::Planned<plan::PlannedCommand> plan(StatisticsCommand command, const planner::Context& context) {
    auto input = TRY(context.base(command.scope));
    std::vector<std::string> fields;
    if (command.fields) {
        auto resolved = TRY(resolve_fields(*command.fields, context));
        fields = std::move(resolved);
    } else {
        fields = context.numeric();
    }
    fields = planner::dedup_ci(fields);
    if (fields.empty()) {
        return std::unexpected(analytics::error::CommandError::general("STATISTICS needs numeric fields"));
    }
    const std::uint64_t n = std::min(command.number, most_extremes);
    const bool extremes = command.number > 0;

    // Three one-row queries compute each field's aggregates once; the outer one picks the statistics
    // out of them, so the number of aggregate passes does not grow with the rows asked for. The
    // engine merges a whole-input mode or quantile state on one thread: each such state kept beside
    // the others makes every state wait for it, and a mode's own merge of millions of distinct values
    // takes several times its grouping, so the mode is a grouping and the quartiles stand alone.
    const std::string source = sqlgen::to_sql(input, context.work);
    std::vector<std::string> simple;
    std::vector<std::string> middles;
    std::vector<std::string> modes;
    std::vector<std::string> outer;
    for (const auto& field : fields) {
        const std::string quoted = names::quote_ident(field);
        const std::string quartiles = names::quote_ident(field + "__q");
        const auto middle = summary_support::middle_values(context, field, quoted);
        middles.push_back(
            text::format("quantile_cont({}, [0.25, 0.5, 0.75]) AS {}", middle.operand, quartiles));
        const auto scaled = [&](const std::string& value, std::uint64_t halves) {
            const std::uint64_t divisor = halves * middle.divisor;
            return divisor == 1 ? value : text::format("{} / {}", value, divisor);
        };
        const std::vector<std::pair<std::string, std::string>> holes = {
            {"{F}", quoted},
            {"{Q1}", scaled(quartiles + "[1]", 1)},
            {"{Q2}", scaled(quartiles + "[2]", 1)},
            {"{Q3}", scaled(quartiles + "[3]", 1)},
            {"{H}", scaled(text::format("({}[1] + {}[3])", quartiles, quartiles), 2)}};
        for (const auto& statistic : statistics) {
            if (!given(command, statistic)) {
                continue;
            }
            const std::string name = column(field, statistic.key);
            const std::string expression = fill(statistic.expression, holes);
            if (statistic.key == "mode") {
                // The most frequent value; of equally frequent ones the lowest, as pandas and the
                // ordered mode of SUMMARIZE give it.
                modes.push_back(text::format("(SELECT {} FROM ({}) WHERE {} IS NOT NULL GROUP BY 1 ORDER BY "
                                             "count(*) DESC, 1 LIMIT 1) AS {}",
                                             quoted, source, quoted, name));
                outer.push_back(name);
            } else if (expression.find(quartiles) == std::string::npos) {
                simple.push_back(text::format("{} AS {}", expression, name));
                outer.push_back(name);
            } else {
                outer.push_back(text::format("{} AS {}", expression, name));
            }
        }
        if (!extremes) {
            continue;
        }
        // The engine keeps the n highest and lowest values (NULL left out) without sorting them all.
        const std::string high = names::quote_ident(field + "__hi");
        const std::string low = names::quote_ident(field + "__lo");
        simple.push_back(text::format("max({}, {}) AS {}", quoted, n, high));
        simple.push_back(text::format("min({}, {}) AS {}", quoted, n, low));
        for (const auto& [list, prefix] : {std::pair{high, "high_"}, std::pair{low, "low_"}}) {
            for (std::uint64_t i = 1; i <= n; ++i) {
                outer.push_back(
                    text::format("{}[{}] AS {}", list, i, column(field, prefix + std::to_string(i))));
            }
        }
    }
    plan::LogicalPlan one_row = plan::select(
        "SELECT {} FROM (SELECT {} FROM ({})) CROSS JOIN (SELECT {} FROM ({})) CROSS JOIN (SELECT {})",
        join(outer, ", "), join(simple, ", "), source, join(middles, ", "), source, join(modes, ", "));

    std::vector<std::pair<std::string, std::string>> rows;
    for (const auto& statistic : statistics) {
        if (given(command, statistic)) {
            rows.emplace_back(statistic.label, statistic.key);
        }
    }
    if (extremes) {
        for (const auto& [label, key] : {std::pair{"High ", "high_"}, std::pair{"Low ", "low_"}}) {
            for (std::uint64_t i = 1; i <= n; ++i) {
                rows.emplace_back(label + std::to_string(i), key + std::to_string(i));
            }
        }
    }
    std::vector<std::string> selects;
    for (std::size_t p = 0; p < rows.size(); ++p) {
        std::vector<std::string> cells;
        for (const auto& field : fields) {
            cells.push_back(text::format("CAST({} AS DOUBLE) AS {}", column(field, rows[p].second),
                                         names::quote_ident(field)));
        }
        selects.push_back(text::format(context.work.own("SELECT {} AS __ord, {} AS {}, {} FROM s"), p,
                                       names::quote_literal(rows[p].first), names::quote_ident("Statistic"),
                                       join(cells, ", ")));
    }
    plan::LogicalPlan listed =
        plan::select(context.work.own("SELECT * EXCLUDE (__ord) FROM (WITH s AS ({}) {} ORDER BY __ord)"),
                     std::move(one_row), join(selects, " UNION ALL "));
    return planner::table("STATISTICS", planner::numbered(context.work, std::move(listed)), command.output.to,
                          command.output.append, false);
}

} // namespace analytics::commands::statistics_command_planner
