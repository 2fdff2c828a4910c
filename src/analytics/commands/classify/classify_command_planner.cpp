/*
 * Turns a CLASSIFY command into one SQL statement of nested selects, where the inner ones add
 * helper columns for those around them. The scoped input gets __run if there is a key, then
 * __first, the place where a record's class first appears, then __rank, and the outermost select
 * groups by class. INTERVALS and SUPPRESS act on __rank, so it has to exist before the grouping.
 */
#include "analytics/commands/classify/classify_command_planner.hpp"

#include "analytics/commands/analysis_support.hpp"
#include "analytics/commands/summary_support.hpp"
#include "analytics/sqlgen.hpp"
#include "base/names.hpp"
#include "base/text.hpp"

namespace analytics::commands::classify_command_planner {
namespace {

using analytics::error::CommandError;
using binder::Ty;
using summary_support::join;

std::unexpected<CommandError> general(std::string message) {
    return std::unexpected(CommandError::general(std::move(message)));
}

} // namespace

// The inner select marks each record that starts a run and the outer one adds the marks up, since
// window functions can't be nested. Keys A, A, B, A give __change 1, 0, 1, 1 and __run 1, 1, 2, 3,
// so the second run of A stays apart. A NULL key on the first record equals the missing lag, which
// makes that run number 0.
plan::LogicalPlan key_runs(plan::LogicalPlan base, std::string_view key) {
    const std::string rn = sqlgen::rn();
    return plan::select(
        "SELECT *,sum(__change) OVER (ORDER BY {} ROWS UNBOUNDED PRECEDING) AS __run FROM "
        "(SELECT *,CASE WHEN {} IS NOT DISTINCT FROM lag({}) OVER (ORDER BY {}) THEN 0 ELSE 1 END "
        "AS __change FROM ({}))",
        rn, key, key, rn, std::move(base));
}

planner::Planned<std::string> key_sql(std::string_view key, const planner::Context &context) {
    auto resolved = context.analysis_expression(key);
    if (!resolved) {
        return forward_error(std::move(resolved));
    }
    if (resolved->second != Ty::Text) {
        return general("KEY must be a character field");
    }
    return std::move(resolved->first);
}

planner::Planned<plan::PlannedCommand> plan(ClassifyCommand command, const planner::Context &context) {
    auto input = context.base(command.scope);
    if (!input) {
        return forward_error(std::move(input));
    }
    plan::LogicalPlan base = std::move(*input);
    auto subject = context.analysis_expression(command.subject);
    if (!subject) {
        return forward_error(std::move(subject));
    }
    const auto &[expr, type] = *subject;
    if (type != Ty::Number && type != Ty::Text) {
        return general("CLASSIFY requires a character or numeric field");
    }
    auto subtotals = context.analysis_subtotals(command.subtotal);
    if (!subtotals) {
        return forward_error(std::move(subtotals));
    }

    const std::string rn = sqlgen::rn();
    const std::string class_name = names::quote_ident(command.subject);
    std::optional<std::string> key_item;
    if (command.key) {
        auto key = key_sql(*command.key, context);
        if (!key) {
            return forward_error(std::move(key));
        }
        // Has to wrap the input before __first and __rank are added, because both partition by
        // __run.
        base = key_runs(std::move(base), *key);
        // A key that is the subject itself would give two output columns of the same name, so it
        // is left out of the select list but still splits the runs. Otherwise an aggregate picks
        // it, as GROUP BY holds __run and not the key.
        if (!names::equal_ignore_ascii_case(*command.key, command.subject)) {
            key_item =
                text::format("first({} ORDER BY {}) AS {}", *key, rn, names::quote_ident(*command.key));
        }
    }
    const bool keyed = command.key.has_value();
    // A class's rank is the place of its first record among the classes (of its run).
    plan::LogicalPlan first = plan::select("SELECT *,min({}) OVER ({} {}) AS __first FROM ({})", rn,
                                           keyed ? "PARTITION BY __run," : "PARTITION BY", expr, std::move(base));
    // Ranks have no gaps: values B, A, B, C at records 1 to 4 get __first 1, 2, 1, 4 and __rank 1,
    // 2, 1, 3. With INTERVALS 2 only C is past the limit.
    plan::LogicalPlan ranked =
        plan::select("SELECT *,dense_rank() OVER ({}ORDER BY __first) AS __rank FROM ({})",
                     keyed ? "PARTITION BY __run " : "", std::move(first));
    const bool folded = command.intervals && !command.suppress;
    // 'OTHER' is text, so the kept values are cast to text as well; without folding the subject
    // keeps its own type.
    const std::string class_expr =
        folded ? text::format("CASE WHEN __rank<={} THEN CAST({} AS VARCHAR) ELSE 'OTHER' END",
                              *command.intervals, expr)
               : expr;

    std::vector<std::string> select = {text::format("{} AS {}", class_expr, class_name)};
    if (key_item) {
        select.push_back(*key_item);
    }
    select.push_back("count(*) AS COUNT");
    for (const auto &name : *subtotals) {
        auto sql = context.analysis_field(name);
        if (!sql) {
            return forward_error(std::move(sql));
        }
        select.push_back(text::format("sum({}) AS {}", *sql, names::quote_ident(name)));
        // For a subtotal AMOUNT this adds a_AMOUNT, m_AMOUNT and x_AMOUNT after its sum.
        if (command.statistics) {
            for (const auto &[function, prefix] :
                 {std::pair{"avg", "a"}, std::pair{"min", "m"}, std::pair{"max", "x"}}) {
                select.push_back(text::format("{}({}) AS {}", function, *sql,
                                              names::quote_ident(std::string(prefix) + "_" + name)));
            }
        }
    }
    // Works on records before they are grouped, so dropped classes reach no count or sum. SUPPRESS
    // without INTERVALS filters nothing.
    const std::string filter =
        command.suppress && command.intervals ? text::format("WHERE __rank<={}", *command.intervals) : "";
    const std::string run_group = keyed ? ",__run" : "";
    // Keeps a class whose value really is 'OTHER' apart from the folded ones, which share that
    // label but rank above the limit.
    const std::string fold_group = folded ? text::format(",(__rank>{})", *command.intervals) : "";
    const std::string order = keyed ? "__run," + class_name : class_name;
    plan::LogicalPlan classes =
        plan::select("SELECT {} FROM ({}) {} GROUP BY {}{}{} ORDER BY {}", join(select, ","), std::move(ranked),
                     filter, class_expr, run_group, fold_group, order);
    return analysis_support::analysis_table("CLASSIFY", planner::numbered(std::move(classes)), command.output.to, command.output.append,
                                            command.output.open);
}

} // namespace analytics::commands::classify_command_planner
