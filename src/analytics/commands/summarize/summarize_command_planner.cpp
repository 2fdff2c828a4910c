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
            aggregates->push_back(text::format(
                "median({}) AS {},CASE WHEN count({})>count(DISTINCT {}) THEN mode({} ORDER BY {}) END AS "
                "{},quantile_cont({},0.25) AS {},quantile_cont({},0.75) AS {}",
                *sql, names::quote_ident(field + "_MEDIAN"), *sql, *sql, *sql, *sql,
                names::quote_ident(field + "_MODE"), *sql, names::quote_ident(field + "_Q1"), *sql,
                names::quote_ident(field + "_Q3")));
        }
        if (command.stdev) {
            aggregates->push_back(
                text::format("stddev_samp({}) AS {}", *sql, names::quote_ident(field + "_STDDEV")));
        }
    }

    plan::LogicalPlan source = std::move(*input);
    std::string grouping;
    std::string order;
    if (command.presort) {
        grouping = join(keys, ",");
        order = grouping;
    } else {
        // A record whose keys equal those of the record before it continues that record's run;
        // the running count of breaks numbers the runs in record order.
        std::vector<std::string> same;
        for (const auto &key : keys) {
            same.push_back(text::format("{} IS NOT DISTINCT FROM lag({}) OVER (ORDER BY {})", key, key, rn));
        }
        source =
            plan::select("SELECT *,sum(__break) OVER (ORDER BY {} ROWS UNBOUNDED PRECEDING) AS __run FROM "
                         "(SELECT *,CASE WHEN {} THEN 0 ELSE 1 END AS __break FROM ({}))",
                         rn, join(same, " AND "), std::move(source));
        grouping = join(keys, ",") + ",__run";
        order = text::format("min({})", rn);
    }
    std::vector<std::string> key_columns;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        key_columns.push_back(text::format("{} AS {}", keys[i], names::quote_ident(command.keys[i])));
    }
    plan::LogicalPlan groups = plan::select("SELECT {},{} FROM ({}) GROUP BY {} ORDER BY {}",
                                            join(key_columns, ","), join(*aggregates, ","), std::move(source),
                                            grouping, order);

    std::vector<std::string> percents;
    if (command.cpercent) {
        percents.push_back("100.0*COUNT/nullif(sum(COUNT) OVER (),0) AS CPERCENT");
    }
    if (command.stdev) {
        for (const auto &field : *subtotals) {
            const std::string sum = names::quote_ident(field + "_SUM");
            percents.push_back(text::format("100.0*{}/nullif(sum({}) OVER (),0) AS {}", sum, sum,
                                            names::quote_ident(field + "_PERCENT")));
        }
    }
    if (!percents.empty()) {
        groups = plan::select("SELECT *,{} FROM ({})", join(percents, ","), std::move(groups));
    }
    return analysis_support::analysis_table("SUMMARIZE", planner::numbered(std::move(groups)), command.output.to, command.output.append,
                                            command.output.open);
}

} // namespace analytics::commands::summarize_command_planner
