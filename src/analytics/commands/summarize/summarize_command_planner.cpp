#include "analytics/commands/summarize/summarize_command_planner.hpp"

#include "analytics/commands/analysis_support.hpp"
#include "analytics/commands/summary_support.hpp"
#include "analytics/sqlgen.hpp"
#include "base/names.hpp"
#include "base/text.hpp"

namespace analytics::commands::summarize_command_planner {
namespace {

using summary_support::join;

bool listed(std::string_view name, const std::vector<std::string> &keys,
            const std::vector<std::string> &subtotals) {
    for (const auto *list : {&keys, &subtotals}) {
        for (const auto &entry : *list) {
            if (names::equal_ignore_ascii_case(entry, name)) {
                return true;
            }
        }
    }
    return false;
}

// The OTHER names that are neither keys nor subtotal fields.
std::vector<std::string> other_names(const SummarizeCommand &command, const planner::Context &context,
                                     const std::vector<std::string> &subtotals) {
    std::vector<std::string> candidates;
    if (std::holds_alternative<subtotal::All>(command.other)) {
        for (const auto &column : context.columns) {
            candidates.push_back(column.name);
        }
    } else if (const auto *list = std::get_if<subtotal::List>(&command.other)) {
        candidates = list->names;
    }
    std::vector<std::string> out;
    for (auto &name : candidates) {
        if (!listed(name, command.keys, subtotals)) {
            out.push_back(std::move(name));
        }
    }
    return out;
}

} // namespace

planner::Planned<plan::PlannedCommand> plan(SummarizeCommand command, const planner::Context &context) {
    auto input = context.base(command.scope);
    if (!input) {
        return forward_error(std::move(input));
    }
    auto subtotals = context.analysis_subtotals(command.subtotal);
    if (!subtotals) {
        return forward_error(std::move(subtotals));
    }
    auto aggregates = analysis_support::analysis_aggregates(context, *subtotals, command.statistics);
    if (!aggregates) {
        return forward_error(std::move(aggregates));
    }
    const std::string rn = sqlgen::rn();
    for (const auto &other : other_names(command, context, *subtotals)) {
        auto sql = context.analysis_field(other);
        if (!sql) {
            return forward_error(std::move(sql));
        }
        aggregates->push_back(
            text::format("first({} ORDER BY {}) AS {}", *sql, rn, names::quote_ident(other)));
    }
    std::vector<std::string> keys;
    for (const auto &key : command.keys) {
        auto sql = context.analysis_field(key);
        if (!sql) {
            return forward_error(std::move(sql));
        }
        keys.push_back(std::move(*sql));
    }
    for (const auto &field : *subtotals) {
        auto sql = context.analysis_field(field);
        if (!sql) {
            return forward_error(std::move(sql));
        }
        if (command.modmedq) {
            // Interpolated over a decimal field's own places the middle values would be cut.
            const auto middle = summary_support::middle_values(context, field, *sql);
            const auto scaled = [&](const std::string &value) {
                return middle.divisor == 1 ? value : text::format("{}/{}", value, middle.divisor);
            };
            aggregates->push_back(text::format("{} AS {},CASE WHEN count({})>count(DISTINCT {}) THEN mode({} "
                                               "ORDER BY {}) END AS {},{} AS {},{} "
                                               "AS {}",
                                               scaled(text::format("median({})", middle.operand)),
                                               names::quote_ident(field + "_MEDIAN"), *sql, *sql, *sql, *sql,
                                               names::quote_ident(field + "_MODE"),
                                               scaled(text::format("quantile_cont({},0.25)", middle.operand)),
                                               names::quote_ident(field + "_Q1"),
                                               scaled(text::format("quantile_cont({},0.75)", middle.operand)),
                                               names::quote_ident(field + "_Q3")));
        }
        if (command.stdev) {
            aggregates->push_back(
                text::format("stddev_samp({}) AS {}", *sql, names::quote_ident(field + "_STDDEV")));
        }
    }
    // The percentages are windows over the groups' own aggregates rather than references to the
    // COUNT and sum columns by name, which a key named like them (Count) would take.
    if (command.cpercent) {
        aggregates->push_back("100.0*count(*)/nullif(sum(count(*)) OVER (),0) AS CPERCENT");
    }
    if (command.stdev) {
        for (const auto &field : *subtotals) {
            auto sql = context.analysis_field(field);
            if (!sql) {
                return forward_error(std::move(sql));
            }
            aggregates->push_back(text::format("100.0*sum({})/nullif(sum(sum({})) OVER (),0) AS {}", *sql,
                                               *sql, names::quote_ident(field + "_PERCENT")));
        }
    }

    // Keys and groups are addressed by position, never by a name a user's column could also have.
    std::vector<std::string> key_columns;
    std::vector<std::string> positions;
    plan::LogicalPlan groups = std::move(*input);
    if (command.presort) {
        for (std::size_t i = 0; i < keys.size(); ++i) {
            key_columns.push_back(text::format("{} AS {}", keys[i], names::quote_ident(command.keys[i])));
            positions.push_back(std::to_string(i + 1));
        }
        groups = plan::select("SELECT {},{} FROM ({}) GROUP BY {} ORDER BY {}", join(key_columns, ","),
                              join(*aggregates, ","), std::move(groups), join(positions, ","),
                              join(positions, ","));
    } else {
        // A run of equal keys is one group: the run number groups them and orders the runs as their
        // first records come. The keys are the same on all its records, so grouping by them as well
        // splits no run; it keeps them as grouping values, which is cheaper than a first() per run
        // when nearly every record starts a run of its own.
        const std::string run_name = summary_support::working_name(context, "run");
        const std::string run = names::quote_ident(run_name);
        for (std::size_t i = 0; i < keys.size(); ++i) {
            key_columns.push_back(text::format("{} AS {}", keys[i], names::quote_ident(command.keys[i])));
            positions.push_back(std::to_string(i + 2));
        }
        groups = plan::select(
            "SELECT * EXCLUDE ({}) FROM (SELECT {},{},{} FROM ({}) GROUP BY 1,{} ORDER BY 1)", run, run,
            join(key_columns, ","), join(*aggregates, ","),
            summary_support::numbered_runs(std::move(groups), keys, context, run_name), join(positions, ","));
    }
    return analysis_support::analysis_table("SUMMARIZE", planner::numbered(std::move(groups)),
                                            command.output.to, command.output.append, command.output.open);
}

} // namespace analytics::commands::summarize_command_planner
