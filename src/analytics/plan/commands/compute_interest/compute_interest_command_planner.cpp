/*
 * Builds the loan arithmetic of COMPUTE as nested SELECTs. Literal operands are checked first,
 * each operand becomes an SQL expression, and the innermost SELECT applies a guard that turns
 * unusable inputs into NULL. Outer SELECTs then derive interest and installments from the helper
 * columns __p, __rate and __n. A schedule also passes the loans through a CTE named mid, which is
 * joined to a range of months. The helper names tie the layers together, so renaming one means
 * changing every SQL string that uses it.
 */
#include "analytics/plan/commands/compute_interest/compute_interest_command_planner.hpp"

#include <cmath>
#include <vector>

#include "analytics/plan/commands/summary_support.hpp"
#include "base/names.hpp"
#include "base/text.hpp"

namespace analytics::commands::compute_interest_command_planner {
namespace {

using analytics::error::CommandError;
using summary_support::join;

using analytics::error::general;

// Null means the operand is a field. Callers test the pointer, not the number, so a literal 0
// still counts as a literal. The pointer refers into the operand and must not outlive it.
const double* literal(const ComputeOperand& operand) {
    const auto* number = std::get_if<compute_operand::Number>(&operand);
    return number ? &number->value : nullptr;
}

// The checks of literal operands, in the order the messages are promised.
planner::Planned<void> check_literals(const ComputeCommand& command) {
    // An infinity would pass the > 0 test alone, so finiteness is checked separately.
    if (const double* p = literal(command.principal); p && !(std::isfinite(*p) && *p > 0)) {
        return general("COMPUTE: PRINCIPAL must be greater than 0");
    }
    if (const double* r = literal(command.rate); r && !(std::isfinite(*r) && *r >= 0 && *r <= 1000)) {
        return general("COMPUTE: RATE must be between 0 and 1000 (% per year)");
    }
    const double* t = literal(command.term);
    // Years are converted before the range test: 50 years is 600 months and passes, 51 years is
    // 612 and is refused. The 0 for a field term is never tested.
    const double months = t ? *t * (command.unit == ComputeUnit::Years ? 12 : 1) : 0;
    if (t && !(std::isfinite(months) && months >= 1 && months <= 600)) {
        return general("COMPUTE: TERM must be between 1 and 600 months");
    }
    // With three literals there is one loan and no input record, so a record filter or a key would
    // have nothing to act on.
    const bool literals = literal(command.principal) && literal(command.rate) && t;
    if (literals && !command.scope.operations.empty()) {
        return general("COMPUTE: IF, WHILE, FIRST and NEXT need a field for PRINCIPAL, RATE or TERM");
    }
    if (literals && command.key) {
        return general("COMPUTE: KEY needs a field for PRINCIPAL, RATE or TERM");
    }
    if (command.schedule) {
        // The converted term is tested, so 2.5 years passes as 30 months while 1.3 years, 15.6
        // months, does not.
        if (literals && months != std::floor(months)) {
            return general("COMPUTE: SCHEDULE needs a whole number of months");
        }
        if (!literals && !command.key) {
            return general("COMPUTE: SCHEDULE with field inputs needs a KEY clause to identify loans");
        }
    }
    return {};
}

// The yearly percentage divided by 1200 is the monthly rate as a fraction. For 1000 at 12% over 12
// months that is 0.01, giving 10 / (1 - 1.01^-12), about 88.85. A zero rate would divide 0 by 0,
// so it has its own branch; NULL inputs give NULL.
constexpr std::string_view reducing_installment =
    "CASE WHEN __rate = 0 THEN __p / __n ELSE __p * (__rate / 1200) / (1 - pow(1 + __rate / 1200, -__n)) END";

std::string named(std::string_view sql, std::string_view name) {
    return text::format("{} AS {}", sql, names::quote_ident(name));
}

// Every value COMPUTE answers is real arithmetic on numbers cast to DOUBLE, which the engine never
// refuses (it answers infinities and NaN instead); the guards on the inputs, the only integer
// arithmetic, decide which loans and months there are, so counting the rows computes them.
plan::PlannedCommand real_valued(plan::PlannedCommand planned) {
    // std::get throws for any other kind of output, so pass only plans whose output is a Table.
    std::get<plan::output::Table>(planned.output).values_never_fail = true;
    return planned;
}

} // namespace

planner::Planned<std::string> operand_sql(const ComputeOperand& operand, const planner::Context& context) {
    if (const double* value = literal(operand)) {
        return text::format("CAST({} AS DOUBLE)", summary_support::number(*value));
    }
    auto column = TRY(context.numeric_field(std::get<compute_operand::Field>(operand).name, "COMPUTE"));
    return names::quote_ident(column);
}

planner::Planned<plan::PlannedCommand> plan(ComputeCommand command, const planner::Context& context) {
    // Runs before any field is resolved, so a literal out of range is reported ahead of an
    // unusable field.
    TRY(check_literals(command));
    std::vector<std::string> operands;
    for (const ComputeOperand* operand : {&command.principal, &command.rate, &command.term}) {
        auto sql = TRY(operand_sql(*operand, context));
        operands.push_back(std::move(sql));
    }
    // These refer into the vector, in the order of the loop above, so nothing may be added to it
    // from here on.
    const std::string& p = operands[0];
    const std::string& r = operands[1];
    const std::string& t = operands[2];
    const std::string m = command.unit == ComputeUnit::Years ? "12" : "1";

    const bool literals = literal(command.principal) && literal(command.rate) && literal(command.term);
    std::optional<plan::LogicalPlan> source;
    if (!literals) {
        auto base = TRY(context.base(command.scope));
        source = std::move(base);
    }
    // The loans come from the input only when some operand is a field; FROM takes the input plan.
    auto from = [&](std::string_view pattern, auto&&... args) {
        // The input's placeholder is appended after the pattern's own, so the source has to be the
        // last argument.
        if (source) {
            return plan::select(std::string(pattern) + " FROM ({})", args..., *source);
        }
        return plan::select(pattern, args...);
    };

    // Each fragment is empty or ends in a comma and a space, so the same patterns work with and
    // without a key. key_in renames the field to __key, key_pass carries it through the layers and
    // also leads the ORDER BY, and key_out restores the name the user wrote.
    std::string key_in;
    std::string key_pass;
    std::string key_out;
    if (command.key) {
        // The key names a field like every other field the user writes.
        auto key = TRY(context.field(*command.key));
        key_in = text::format("{} AS __key, ", key);
        key_pass = "__key, ";
        key_out = text::format("__key AS {}, ", names::quote_ident(*command.key));
    }

    if (!command.schedule) {
        // A record that fails the guard, or has a NULL operand, keeps its row with all three
        // inputs NULL, and the results computed from them are NULL too. A fractional term is
        // accepted here, unlike in the schedule.
        const std::string guard = text::format("({}) > 0 AND ({}) >= 0 AND ({}) > 0", p, r, t);
        plan::LogicalPlan loans = from("SELECT {}CASE WHEN {} THEN CAST({} AS DOUBLE) END AS __p, CASE WHEN "
                                       "{} THEN CAST({} AS DOUBLE) END "
                                       "AS __rate, CASE WHEN {} THEN CAST({} AS DOUBLE) * {} END AS __n",
                                       key_in, guard, p, guard, r, guard, t, m);
        // __si is simple interest on the full principal: 1200 at 10% for 6 months gives 1200 * 0.1
        // * 6 / 12 = 60. Nothing is rounded at this level, so the totals above work on exact
        // intermediate values.
        plan::LogicalPlan terms = plan::select(
            "SELECT {}__p, __rate, __n, __p * (__rate / 100) * __n / 12 AS __si, {} AS __rpmt FROM ({})",
            key_pass, reducing_installment, std::move(loans));
        std::vector<std::string> columns;
        if (command.key) {
            columns.push_back(named("__key", *command.key));
        }
        columns.push_back(named("__p", "Principal"));
        columns.push_back(named("__rate", "Rate %"));
        columns.push_back(named("__n", "Months"));
        if (command.method != ComputeMethod::Reducing) {
            columns.push_back(named("round((__p + __si) / __n, 2)", "Straight Installment"));
            columns.push_back(named("round(__si, 2)", "Straight Interest"));
            columns.push_back(named("round(__p + __si, 2)", "Straight Total"));
        }
        if (command.method != ComputeMethod::Straight) {
            columns.push_back(named("round(__rpmt, 2)", "Reducing Installment"));
            columns.push_back(named("round(__rpmt * __n - __p, 2)", "Reducing Interest"));
            columns.push_back(named("round(__rpmt * __n, 2)", "Reducing Total"));
        }
        // The unrounded difference is rounded, so it can differ by a cent from subtracting the two
        // displayed interest columns.
        if (command.method == ComputeMethod::Both) {
            columns.push_back(named("round(__si - (__rpmt * __n - __p), 2)", "Interest Saved"));
        }
        plan::LogicalPlan summary =
            plan::select("SELECT {} FROM ({})", join(columns, ", "), std::move(terms));
        return real_valued(planner::table("COMPUTE", planner::numbered(context.work, std::move(summary)),
                                          command.output.to, command.output.append, false));
    }

    // A term from a field is held to the limits of a literal one, record by record: a whole number
    // of 1 to 600 months, so that a fraction is never rounded into another loan and a huge term
    // never fails the statement or fills it with rows. Other records get no schedule.
    const std::string months = text::format("({}) * {}", t, m);
    const std::string guard = text::format(
        "({}) > 0 AND ({}) >= 0 AND {} BETWEEN 1 AND 600 AND {} = floor({})", p, r, months, months, months);
    plan::LogicalPlan loans = from(
        "SELECT {}CASE WHEN {} THEN CAST({} AS DOUBLE) END AS __p, CASE WHEN {} THEN CAST({} AS DOUBLE) END "
        "AS __rate, CASE WHEN {} THEN CAST({} AS INTEGER) END AS __n",
        key_in, guard, p, guard, r, guard, months);
    // Records that failed the guard leave here. The rate needs no test of its own, because the
    // guard sets all three inputs to NULL together.
    plan::LogicalPlan mid = plan::select(
        "SELECT {}__p, __rate, __n, {} AS __rpmt FROM ({}) WHERE __p IS NOT NULL AND __n IS NOT NULL "
        "AND __n >= 1",
        key_pass, reducing_installment, std::move(loans));
    const bool both = command.method == ComputeMethod::Both;
    // __ord sorts a loan's straight rows before its reducing ones; the outer SELECT does not list
    // it, so it never reaches the result.
    const std::string straight_prefix = both ? "0 AS __ord, 'Straight' AS Method, " : "";
    const std::string reducing_prefix = both ? "1 AS __ord, 'Reducing' AS Method, " : "";
    // range excludes its end, hence the + 1 to reach month __n. Interest stays on the original
    // principal: 1200 at 12% over 12 months pays 100 + 12 = 112 each month, and month 2 opens at
    // 1100 and closes at 1000.
    const std::string straight_rows =
        text::format("SELECT {}{}CAST(range AS INTEGER) AS \"Month\", round(__p - (range - 1) * (__p / __n), "
                     "2) AS \"Opening "
                     "Balance\", round(__p * (__rate / 100) / 12, 2) AS \"Interest\", round(__p / __n, 2) AS "
                     "\"Principal Paid\", "
                     "round(__p * (__rate / 100) / 12 + __p / __n, 2) AS \"Installment\", round(__p - range "
                     "* (__p / __n), 2) AS "
                     "\"Closing Balance\" FROM mid, range(1, CAST(__n AS BIGINT) + 1)",
                     straight_prefix, key_pass);
    // The balance after k months is computed directly as p * (1 + i)^k - installment * ((1 + i)^k
    // - 1) / i, so no row depends on the one before. fkm1 and fk are the growth factors before and
    // after the month. For 1000 at 12% over 12 months, month 1 opens at 1000, takes 10 interest
    // and 78.85 principal, and closes at 921.15. At i = 0 the formula would divide by zero, so the
    // balance falls in equal steps instead.
    const std::string reducing_rows = text::format(
        "SELECT {}{}Month, round(CASE WHEN i = 0 THEN __p - (Month - 1) * (__p / __n) ELSE __p * fkm1 - "
        "__rpmt * "
        "(fkm1 - 1) / i END, 2) AS \"Opening Balance\", round(CASE WHEN i = 0 THEN 0 ELSE (__p * fkm1 - "
        "__rpmt * "
        "(fkm1 - 1) / i) * i END, 2) AS \"Interest\", round(__rpmt - CASE WHEN i = 0 THEN 0 ELSE (__p * fkm1 "
        "- "
        "__rpmt * (fkm1 - 1) / i) * i END, 2) AS \"Principal Paid\", round(__rpmt, 2) AS \"Installment\", "
        "round(CASE WHEN i = 0 THEN __p - Month * (__p / __n) ELSE __p * fk - __rpmt * (fk - 1) / i END, 2) "
        "AS "
        "\"Closing Balance\" FROM ( SELECT {}__p, __rate, __n, __rpmt, __rate / 1200 AS i, CAST(range AS "
        "INTEGER) "
        "AS Month, pow(1 + __rate / 1200, CAST(range AS INTEGER) - 1) AS fkm1, pow(1 + __rate / 1200, "
        "CAST(range "
        "AS INTEGER)) AS fk FROM mid, range(1, CAST(__n AS BIGINT) + 1) )",
        reducing_prefix, key_pass, key_pass);
    const std::string month_columns = "\"Month\", \"Opening Balance\", \"Interest\", \"Principal Paid\", "
                                      "\"Installment\", \"Closing Balance\"";
    // UNION ALL matches columns by position, so both row queries must list theirs in the same
    // order.
    plan::LogicalPlan schedule =
        both ? plan::select(
                   "WITH mid AS ({}), unioned AS ( {} UNION ALL {} ) SELECT {}\"Method\", {} FROM unioned "
                   "ORDER BY {}__ord, \"Month\"",
                   std::move(mid), straight_rows, reducing_rows, key_out, month_columns, key_pass)
             : plan::select("WITH mid AS ({}) SELECT {}{} FROM ({}) ORDER BY {}\"Month\"", std::move(mid),
                            key_out, month_columns,
                            command.method == ComputeMethod::Straight ? straight_rows : reducing_rows,
                            key_pass);
    return real_valued(planner::table("COMPUTE", planner::numbered(context.work, std::move(schedule)),
                                      command.output.to, command.output.append, false));
}

} // namespace analytics::commands::compute_interest_command_planner
