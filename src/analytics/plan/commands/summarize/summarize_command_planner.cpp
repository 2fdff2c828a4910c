#include "analytics/plan/commands/summarize/summarize_command_planner.hpp"

#include <algorithm>
#include <array>

#include "analytics/plan/commands/analysis_support.hpp"
#include "analytics/plan/commands/summary_support.hpp"
#include "analytics/plan/sqlgen.hpp"
#include "base/names.hpp"
#include "base/text.hpp"
#include "db/types.hpp"

namespace analytics::commands::summarize_command_planner {
namespace {

using summary_support::join;

bool listed(std::string_view name, const std::vector<std::string>& keys,
            const std::vector<std::string>& subtotals) {
    for (const auto* list : {&keys, &subtotals}) {
        for (const auto& entry : *list) {
            if (names::equal_ignore_ascii_case(entry, name)) {
                return true;
            }
        }
    }
    return false;
}

// The OTHER names that are neither keys nor subtotal fields.
std::vector<std::string> other_names(const SummarizeCommand& command, const planner::Context& context,
                                     const std::vector<std::string>& subtotals) {
    std::vector<std::string> candidates;
    if (std::holds_alternative<subtotal::All>(command.other)) {
        for (const auto& column : context.columns) {
            candidates.push_back(column.name);
        }
    } else if (const auto* list = std::get_if<subtotal::List>(&command.other)) {
        candidates = list->names;
    }
    std::vector<std::string> out;
    for (auto& name : candidates) {
        if (!listed(name, command.keys, subtotals)) {
            out.push_back(std::move(name));
        }
    }
    return out;
}

// Whether a run's sum of the field can be read off running totals: differences of running sums are
// exact for integers and decimals of at most 18 digits, whose sums the engine keeps as 128-bit
// integers that no table's running total fills. Binary reals would round differently.
bool exact_running_sum(const planner::Context& context, std::string_view name) {
    for (const auto& column : context.columns) {
        if (names::equal_ignore_ascii_case(column.name, name)) {
            const db::SqlType type = db::classify(column.sql_type);
            return (type.family == db::TypeFamily::integer && type.width <= 20) ||
                   (type.family == db::TypeFamily::decimal && type.width <= 18);
        }
    }
    return false;
}

// Whether `sql` names a field of the input as it is, rather than computing a value from fields.
bool plain_field(const planner::Context& context, std::string_view sql) {
    return std::ranges::any_of(
        context.columns, [&](const ColumnInfo& column) { return names::quote_ident(column.name) == sql; });
}

// Whether the sums of the field never fail: integers and decimals of at most 18 digits add up in
// 128-bit integers that no table fills, and reals add up to infinity at worst.
bool sums_never_fail(const planner::Context& context, std::string_view name) {
    return exact_running_sum(context, name) ||
           std::ranges::any_of(context.columns, [&](const ColumnInfo& column) {
               return names::equal_ignore_ascii_case(column.name, name) &&
                      db::classify(column.sql_type).family == db::TypeFamily::floating;
           });
}

struct Named {
    std::string sql;
    std::string name;
};

// One row per run in a single pass over the records in record order, which the engine streams on one
// thread; grouping instead hashes about one group per record when runs are short, and sorts them back
// into record order. A run's first and last records are kept; its count and sums are the running
// totals at its last record less those at the last record of the run before, and its keys and
// OTHER values are those of its first record. Only for the count, exact sums and first values.
plan::LogicalPlan streamed_runs(const planner::Context& context, plan::LogicalPlan input,
                                const std::vector<Named>& keys, const std::vector<Named>& sums,
                                const std::vector<Named>& others, bool cpercent) {
    // Past the first step only these working columns are left, so no user column meets their names.
    std::vector<std::string> carried;  // the first step: keys k, subtotal values v, OTHER values o
    std::vector<std::string> same;     // the keys equal to the record's before
    std::vector<std::string> running;  // running sums s and counts n of the values
    std::vector<std::string> at_start; // what a run's first record answers for the run
    std::vector<std::string> out;      // the result's columns
    const auto at_end = [](const std::string& x) {
        return text::format("CASE WHEN run_end=1 THEN {} ELSE lead({}) OVER () END", x, x);
    };
    const auto before = [](const std::string& x) { return text::format("coalesce(lag({}) OVER (),0)", x); };
    for (std::size_t i = 0; i < keys.size(); ++i) {
        carried.push_back(text::format("{} AS k{}", keys[i].sql, i));
        same.push_back(text::format("k{} IS NOT DISTINCT FROM lag(k{}) OVER ()", i, i));
        at_start.push_back(text::format("k{}", i));
        out.push_back(text::format("k{} AS {}", i, names::quote_ident(keys[i].name)));
    }
    at_start.push_back("run_start");
    at_start.push_back(text::format("{}-{} AS cnt", at_end("pos"), before("pos")));
    out.push_back("cnt AS COUNT");
    for (std::size_t i = 0; i < sums.size(); ++i) {
        const std::string s = text::format("s{}", i);
        const std::string n = text::format("n{}", i);
        carried.push_back(text::format("{} AS v{}", sums[i].sql, i));
        running.push_back(text::format(
            "sum(v{}) OVER (ROWS UNBOUNDED PRECEDING) AS {},count(v{}) OVER (ROWS UNBOUNDED PRECEDING) AS {}",
            i, s, i, n));
        // A run whose values are all NULL sums to NULL, as the engine's sum does.
        at_start.push_back(text::format("CASE WHEN {}>{} THEN {}-{} END AS t{}", at_end(n), before(n),
                                        at_end(s), before(s), i));
        out.push_back(text::format("t{} AS {}", i, names::quote_ident(sums[i].name)));
    }
    for (std::size_t i = 0; i < others.size(); ++i) {
        carried.push_back(text::format("{} AS o{}", others[i].sql, i));
        at_start.push_back(text::format("o{}", i));
        out.push_back(text::format("o{} AS {}", i, names::quote_ident(others[i].name)));
    }
    if (cpercent) {
        out.push_back("100.0*cnt/nullif(sum(cnt) OVER (),0) AS CPERCENT");
    }
    // The first record starts a run even when its keys are NULL, like the missing record before it.
    plan::LogicalPlan marked = plan::select(
        "SELECT *,row_number() OVER () AS pos,CASE WHEN row_number() OVER ()>1 AND {} THEN 0 ELSE 1 END AS "
        "run_start{}{} FROM (SELECT {} FROM ({}))",
        join(same, " AND "), running.empty() ? "" : ",", join(running, ","), join(carried, ","),
        summary_support::in_record_order(context, std::move(input), true));
    plan::LogicalPlan ends = plan::select(
        "SELECT * FROM (SELECT *,lead(run_start,1,1) OVER () AS run_end FROM ({})) WHERE run_start=1 OR "
        "run_end=1",
        std::move(marked));
    // The percentage's window sees only the runs' first records: the WHERE comes before it.
    return plan::select("SELECT {} FROM (SELECT {} FROM ({})) WHERE run_start=1", join(out, ","),
                        join(at_start, ","), std::move(ends));
}

// One row per run without grouping every run. Nearly every record starts a run of its own when keys
// change often, and a grouping then hashes one group per record and sorts them back into record
// order. Here only the records of runs of two or more records are grouped (by the run's number
// among those runs); a run of one record takes its figures from the engine's own aggregates over a
// list of that one value, and the runs come out in record order from one ordered pass, which looks
// a longer run's figures up by its number in the list of the groups. Every figure is the engine's
// own aggregate over the run's values, so each is the one the grouping gives. Keys and OTHER values
// are those of the run's first record.
plan::LogicalPlan grouped_runs(const planner::Context& context, plan::LogicalPlan input,
                               const std::vector<Named>& keys, const std::vector<Named>& fields,
                               bool statistics, const std::vector<Named>& others, bool cpercent) {
    // Past the first step only these working columns are left, so no user column meets their names.
    std::vector<std::string> carried; // keys k, subtotal values v, OTHER values o
    std::vector<std::string> same;    // the keys equal to the record's before
    std::vector<std::string> grouped; // the figures of the grouped runs
    std::vector<std::string> listed;  // the same, as fields of the list's items
    std::vector<std::string> figures; // each run's figures, named by working names
    std::vector<std::string> out;     // the result's columns
    grouped.push_back("count(*) AS c");
    listed.push_back("c:=c");
    figures.push_back("CASE WHEN nx=1 THEN CAST(1 AS BIGINT) ELSE g[j].c END AS cnt");
    for (std::size_t i = 0; i < keys.size(); ++i) {
        carried.push_back(text::format("{} AS k{}", keys[i].sql, i));
        same.push_back(text::format("k{} IS NOT DISTINCT FROM lag(k{}) OVER ()", i, i));
        figures.push_back(text::format("k{}", i));
        out.push_back(text::format("k{} AS {}", i, names::quote_ident(keys[i].name)));
    }
    out.push_back("cnt AS COUNT");
    // The figures of each field, in the order of the result's columns: the aggregate, the list
    // function that gives it for one value, and the suffix of its column.
    std::vector<std::array<std::string_view, 3>> kinds{{"sum", "list_sum", "_SUM"}};
    if (statistics) {
        kinds.insert(kinds.end(),
                     {{"min", "list_min", "_MIN"}, {"max", "list_max", "_MAX"}, {"avg", "list_avg", "_AVG"}});
    }
    for (std::size_t i = 0; i < fields.size(); ++i) {
        carried.push_back(text::format("{} AS v{}", fields[i].sql, i));
        for (std::size_t f = 0; f < kinds.size(); ++f) {
            const auto& [aggregate, single, suffix] = kinds[f];
            const std::string name = text::format("f{}_{}", i, f);
            grouped.push_back(text::format("{}(v{}) AS {}", aggregate, i, name));
            listed.push_back(text::format("{}:={}", name, name));
            figures.push_back(
                text::format("CASE WHEN nx=1 THEN {}([v{}]) ELSE g[j].{} END AS {}", single, i, name, name));
            out.push_back(
                text::format("{} AS {}", name, names::quote_ident(fields[i].name + std::string(suffix))));
        }
    }
    for (std::size_t i = 0; i < others.size(); ++i) {
        carried.push_back(text::format("{} AS o{}", others[i].sql, i));
        figures.push_back(text::format("o{}", i));
        out.push_back(text::format("o{} AS {}", i, names::quote_ident(others[i].name)));
    }
    if (cpercent) {
        out.push_back("100.0*cnt/nullif(sum(cnt) OVER (),0) AS CPERCENT");
    }
    // st: the record starts a run (the first record does, even when its keys are NULL, like the
    // missing record before it); nx: the next record starts one (or there is none), so that a record
    // with both is a run of its own; j: the number of the run among the runs of two or more records.
    const plan::LogicalPlan runs = plan::select(
        "SELECT *,count(CASE WHEN st=1 AND nx=0 THEN 1 END) OVER (ROWS UNBOUNDED PRECEDING) AS j FROM "
        "(SELECT "
        "*,lead(st,1,1) OVER () AS nx FROM (SELECT *,CASE WHEN row_number() OVER ()>1 AND {} THEN 0 ELSE 1 "
        "END AS st FROM (SELECT {} FROM ({}))))",
        join(same, " AND "), join(carried, ","),
        summary_support::in_record_order(context, std::move(input), true));
    // The list holds one item per grouped run, in the order of their numbers, so that run j is item j.
    plan::LogicalPlan groups = plan::select("SELECT list(struct_pack({}) ORDER BY j) AS g FROM (SELECT j,{} "
                                            "FROM ({}) WHERE st=0 OR nx=0 GROUP BY j)",
                                            join(listed, ","), join(grouped, ","), runs);
    return plan::select("SELECT {} FROM (SELECT {} FROM ({}),({}) WHERE st=1)", join(out, ","),
                        join(figures, ","), runs, std::move(groups));
}

} // namespace

planner::Planned<plan::PlannedCommand> plan(SummarizeCommand command, const planner::Context& context) {
    auto input = TRY(context.base(command.scope));
    auto subtotals = TRY(context.analysis_subtotals(command.subtotal));
    auto aggregates = TRY(analysis_support::analysis_aggregates(context, subtotals, command.statistics));
    const std::string rn = context.work.rn();
    std::vector<Named> others;
    for (const auto& other : other_names(command, context, subtotals)) {
        auto sql = TRY(context.analysis_field(other));
        aggregates.push_back(text::format("first({} ORDER BY {}) AS {}", sql, rn, names::quote_ident(other)));
        others.push_back({std::move(sql), other});
    }
    std::vector<std::string> keys;
    for (const auto& key : command.keys) {
        auto sql = TRY(context.analysis_field(key));
        keys.push_back(std::move(sql));
    }
    if (!command.presort && !command.statistics && !command.modmedq && !command.stdev &&
        std::ranges::all_of(subtotals,
                            [&](const std::string& field) { return exact_running_sum(context, field); })) {
        std::vector<Named> key_items;
        for (std::size_t i = 0; i < keys.size(); ++i) {
            key_items.push_back({keys[i], command.keys[i]});
        }
        std::vector<Named> sums;
        for (const auto& field : subtotals) {
            auto sql = TRY(context.analysis_field(field));
            sums.push_back({std::move(sql), field + "_SUM"});
        }
        return analysis_support::analysis_table(
            "SUMMARIZE",
            planner::numbered(context.work, streamed_runs(context, std::move(input), key_items, sums, others,
                                                          command.cpercent)),
            command.output.to, command.output.append, command.output.open);
    }
    if (!command.presort && !command.modmedq && !command.stdev) {
        std::vector<Named> key_items;
        for (std::size_t i = 0; i < keys.size(); ++i) {
            key_items.push_back({keys[i], command.keys[i]});
        }
        std::vector<Named> fields;
        for (const auto& field : subtotals) {
            auto sql = TRY(context.analysis_field(field));
            fields.push_back({std::move(sql), field});
        }
        auto planned = TRY(analysis_support::analysis_table(
            "SUMMARIZE",
            planner::numbered(context.work, grouped_runs(context, std::move(input), key_items, fields,
                                                         command.statistics, others, command.cpercent)),
            command.output.to, command.output.append, command.output.open));
        if (auto* table = std::get_if<plan::output::Table>(&planned.output)) {
            table->streamed_rows = true;
            // Plain fields are read as they are, and their sums, least, greatest and mean values
            // are never refused: which runs there are is decided by what the count computes.
            const auto plain = [&](const Named& item) { return plain_field(context, item.sql); };
            table->values_never_fail = std::ranges::all_of(key_items, plain) &&
                                       std::ranges::all_of(others, plain) &&
                                       std::ranges::all_of(fields, [&](const Named& field) {
                                           return plain(field) && sums_never_fail(context, field.name);
                                       });
        }
        return planned;
    }
    for (const auto& field : subtotals) {
        auto sql = TRY(context.analysis_field(field));
        if (command.modmedq) {
            // Interpolated over a decimal field's own places the middle values would be cut.
            const auto middle = summary_support::middle_values(context, field, sql);
            const auto scaled = [&](const std::string& value) {
                return middle.divisor == 1 ? value : text::format("{}/{}", value, middle.divisor);
            };
            aggregates.push_back(text::format("{} AS {},CASE WHEN count({})>count(DISTINCT {}) THEN mode({} "
                                              "ORDER BY {}) END AS {},{} AS {},{} "
                                              "AS {}",
                                              scaled(text::format("median({})", middle.operand)),
                                              names::quote_ident(field + "_MEDIAN"), sql, sql, sql, sql,
                                              names::quote_ident(field + "_MODE"),
                                              scaled(text::format("quantile_cont({},0.25)", middle.operand)),
                                              names::quote_ident(field + "_Q1"),
                                              scaled(text::format("quantile_cont({},0.75)", middle.operand)),
                                              names::quote_ident(field + "_Q3")));
        }
        if (command.stdev) {
            aggregates.push_back(
                text::format("stddev_samp({}) AS {}", sql, names::quote_ident(field + "_STDDEV")));
        }
    }
    // The percentages are windows over the groups' own aggregates rather than references to the
    // COUNT and sum columns by name, which a key named like them (Count) would take.
    if (command.cpercent) {
        aggregates.push_back("100.0*count(*)/nullif(sum(count(*)) OVER (),0) AS CPERCENT");
    }
    if (command.stdev) {
        for (const auto& field : subtotals) {
            auto sql = TRY(context.analysis_field(field));
            aggregates.push_back(text::format("100.0*sum({})/nullif(sum(sum({})) OVER (),0) AS {}", sql, sql,
                                              names::quote_ident(field + "_PERCENT")));
        }
    }

    // Keys and groups are addressed by position, never by a name a user's column could also have.
    std::vector<std::string> key_columns;
    std::vector<std::string> positions;
    plan::LogicalPlan groups = std::move(input);
    if (command.presort) {
        for (std::size_t i = 0; i < keys.size(); ++i) {
            key_columns.push_back(text::format("{} AS {}", keys[i], names::quote_ident(command.keys[i])));
            positions.push_back(std::to_string(i + 1));
        }
        groups = plan::select("SELECT {},{} FROM ({}) GROUP BY {} ORDER BY {}", join(key_columns, ","),
                              join(aggregates, ","), std::move(groups), join(positions, ","),
                              join(positions, ","));
    } else {
        // A run of equal keys is one group: the run number groups them and orders the runs as their
        // first records come. The keys are the same on all its records, so grouping by them as well
        // splits no run; it keeps them as grouping values, which is cheaper than a first() per run
        // when nearly every record starts a run of its own.
        const std::string run_name = context.work.name("run");
        const std::string run = names::quote_ident(run_name);
        for (std::size_t i = 0; i < keys.size(); ++i) {
            key_columns.push_back(text::format("{} AS {}", keys[i], names::quote_ident(command.keys[i])));
            positions.push_back(std::to_string(i + 2));
        }
        groups = plan::select(
            "SELECT * EXCLUDE ({}) FROM (SELECT {},{},{} FROM ({}) GROUP BY 1,{} ORDER BY 1)", run, run,
            join(key_columns, ","), join(aggregates, ","),
            summary_support::numbered_runs(std::move(groups), keys, context, run_name), join(positions, ","));
    }
    return analysis_support::analysis_table("SUMMARIZE", planner::numbered(context.work, std::move(groups)),
                                            command.output.to, command.output.append, command.output.open);
}

} // namespace analytics::commands::summarize_command_planner
