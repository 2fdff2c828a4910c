/*
 * Builds one grouped SELECT that counts and totals the records per class of the subject. The base
 * query is wrapped step by step: KEY first adds a run column, then INTERVALS adds the first record
 * number and the rank of each class. The final statement reads those added columns in its filter,
 * its grouping and its order, so the wrapping has to happen in this sequence. Errors from
 * resolving the subject, the subtotals or the key end the planning before any statement is put
 * together.
 */
#include "analytics/plan/commands/classify/classify_command_planner.hpp"

#include "analytics/plan/commands/analysis_support.hpp"
#include "analytics/plan/commands/summary_support.hpp"
#include "analytics/plan/sqlgen.hpp"
#include "base/names.hpp"
#include "base/text.hpp"

namespace analytics::commands::classify_command_planner {
namespace {

using analytics::error::CommandError;
using binder::Ty;
using summary_support::join;

using analytics::error::general;

} // namespace

// Resolves the key as an analysis expression and hands back only its SQL, once its type is known
// to be text; a numeric or date key is refused here.
planner::Planned<std::string> key_sql(std::string_view key, const planner::Context& context) {
    auto resolved = TRY(context.analysis_expression(key));
    if (resolved.second != Ty::Text) {
        return general("KEY must be a character field");
    }
    return std::move(resolved.first);
}

planner::Planned<plan::PlannedCommand> plan(ClassifyCommand command, const planner::Context& context) {
    auto input = TRY(context.base(command.scope));
    plan::LogicalPlan base = std::move(input);
    auto subject = TRY(context.analysis_expression(command.subject));
    const auto& [expr, type] = subject;
    if (type != Ty::Number && type != Ty::Text) {
        return general("CLASSIFY requires a character or numeric field");
    }
    auto subtotals = TRY(context.analysis_subtotals(command.subtotal));

    const std::string rn = context.work.rn();
    const std::string class_name = names::quote_ident(command.subject);
    std::optional<std::string> run;
    std::optional<std::string> key_item;
    if (command.key) {
        auto key = TRY(key_sql(*command.key, context));
        const std::string run_name = context.work.name("run");
        base = summary_support::numbered_runs(std::move(base), {key}, context, run_name);
        run = names::quote_ident(run_name);
        // A key that is also the subject already shows as the class column. Otherwise it is
        // wrapped in first(), since the grouping is by run and not by the key itself; all records
        // of a run share one key value.
        if (!names::equal_ignore_ascii_case(*command.key, command.subject)) {
            key_item = text::format("first({} ORDER BY {}) AS {}", key, rn, names::quote_ident(*command.key));
        }
    }
    // The order of first appearance decides only which classes INTERVALS keeps, so the two window
    // passes that rank the classes run only then.
    std::string class_expr = expr;
    std::string filter;
    std::string fold_group;
    if (command.intervals) {
        // Each record gets the lowest record number of its class, and dense_rank turns those into
        // 1, 2, 3 without gaps. Subjects B, A, B, C give first 1, 2, 1, 4 and rank 1, 2, 1, 3, so
        // INTERVALS 2 keeps B and A. With a key both windows are partitioned by run, so every run
        // keeps its own first classes.
        const std::string first = context.work.column("first");
        const std::string rank = context.work.column("rank");
        const std::string within = run ? text::format("PARTITION BY {},", *run) : "PARTITION BY";
        base = plan::select("SELECT *,min({}) OVER ({} {}) AS {} FROM ({})", rn, within, expr, first,
                            std::move(base));
        base = plan::select("SELECT *,dense_rank() OVER ({}ORDER BY {}) AS {} FROM ({})",
                            run ? text::format("PARTITION BY {} ", *run) : "", first, rank, std::move(base));
        if (command.suppress) {
            filter = text::format("WHERE {}<={}", rank, *command.intervals);
        } else {
            // Both branches of the CASE need one type, hence the cast; a numeric class is
            // therefore text here and sorts as text, with 10 before 9.
            class_expr = text::format("CASE WHEN {}<={} THEN CAST({} AS VARCHAR) ELSE 'OTHER' END", rank,
                                      *command.intervals, expr);
            // Keeps a real value 'OTHER' among the first classes apart from the folded ones.
            fold_group = text::format(",({}>{})", rank, *command.intervals);
        }
    }

    std::vector<std::string> select = {text::format("{} AS {}", class_expr, class_name)};
    if (key_item) {
        select.push_back(*key_item);
    }
    select.push_back("count(*) AS COUNT");
    for (const auto& name : subtotals) {
        auto sql = TRY(context.analysis_field(name));
        select.push_back(text::format("sum({}) AS {}", sql, names::quote_ident(name)));
        if (command.statistics) {
            // With STATISTICS a subtotal Amount is followed by a_Amount, m_Amount and x_Amount for
            // its average, minimum and maximum.
            for (const auto& [function, prefix] :
                 {std::pair{"avg", "a"}, std::pair{"min", "m"}, std::pair{"max", "x"}}) {
                select.push_back(text::format("{}({}) AS {}", function, sql,
                                              names::quote_ident(std::string(prefix) + "_" + name)));
            }
        }
    }
    // The class is the first column and is grouped and sorted by its position: by name it could be
    // taken for COUNT or a subtotal column of the same name.
    const std::string run_group = run ? "," + *run : "";
    // The run comes before the class, so the classes of one run stay together and are sorted
    // within it.
    const std::string order = run ? *run + ",1" : "1";
    plan::LogicalPlan classes =
        plan::select("SELECT {} FROM ({}) {} GROUP BY 1{}{} ORDER BY {}", join(select, ","), std::move(base),
                     filter, run_group, fold_group, order);
    return analysis_support::analysis_table("CLASSIFY", planner::numbered(context.work, std::move(classes)),
                                            command.output.to, command.output.append, command.output.open);
}

} // namespace analytics::commands::classify_command_planner
