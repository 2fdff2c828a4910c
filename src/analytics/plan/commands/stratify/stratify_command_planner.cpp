/*
 * Turns a STRATIFY command into one SQL query that counts and sums the records falling in each
 * interval of a numeric subject. The boundaries are settled and checked first, and everything
 * later relies on them being finite and strictly increasing. They are used twice: as rows listing
 * the strata, and inside a CASE that gives each record its stratum number. Both must number alike,
 * -1 below the range, 0 to n-1 inside and n above, because the final join matches records to
 * strata by that number alone.
 */
#include "analytics/plan/commands/stratify/stratify_command_planner.hpp"

#include <algorithm>
#include <cmath>

#include "analytics/plan/commands/analysis_support.hpp"
#include "analytics/plan/commands/classify/classify_command_planner.hpp"
#include "analytics/plan/commands/summary_support.hpp"
#include "analytics/plan/sqlgen.hpp"
#include "base/names.hpp"
#include "base/text.hpp"

namespace analytics::commands::stratify_command_planner {
namespace {

using analytics::error::CommandError;
using binder::Ty;
using summary_support::join;
using summary_support::number;

constexpr std::uint64_t default_strata = 10;
// Bounds the count of equal-width strata only; a FREE list is not measured against it. Each
// boundary becomes a literal in the SQL text, so this also limits the size of the query.
constexpr std::uint64_t most_strata = 100000;

using analytics::error::general;

// Adds MINIMUM and MAXIMUM to the listed boundaries as the outer ends: 10, 20 with MINIMUM 0 and
// MAXIMUM 30 gives 0, 10, 20, 30. The order of the list itself is left to boundaries_of to check.
planner::Planned<std::vector<double>> free_boundaries(const StratifyCommand& command,
                                                      std::vector<double> boundaries) {
    if (command.minimum) {
        for (double b : boundaries) {
            // Written as a negation so that a NaN boundary is refused here too.
            if (!(b > *command.minimum)) {
                return general("FREE boundaries must exceed MINIMUM");
            }
        }
        boundaries.insert(boundaries.begin(), *command.minimum);
    }
    if (command.maximum) {
        // MINIMUM is already at the front of the list by now, so a MINIMUM above MAXIMUM is
        // refused by this loop as well.
        for (double b : boundaries) {
            if (b > *command.maximum) {
                return general("FREE boundaries must not exceed MAXIMUM");
            }
        }
        // A list that already ends at MAXIMUM is left as it is, since a repeated boundary would
        // fail the strictly increasing check.
        if (boundaries.back() != *command.maximum) {
            boundaries.push_back(*command.maximum);
        }
    }
    return boundaries;
}

planner::Planned<std::vector<double>> equal_width(const StratifyCommand& command, std::uint64_t count) {
    if (!command.minimum) {
        return std::unexpected(minimum_required());
    }
    if (!command.maximum) {
        return std::unexpected(maximum_required());
    }
    const double low = *command.minimum;
    const double high = *command.maximum;
    // The negated comparison also refuses NaN bounds, and a count of zero must stop here because
    // the loop below divides by it.
    if (count < 1 || count > most_strata || !(low < high)) {
        return general("Invalid STRATIFY bounds or interval count");
    }
    std::vector<double> boundaries;
    for (std::uint64_t i = 0; i < count; ++i) {
        boundaries.push_back(static_cast<double>(i) * (high - low) / static_cast<double>(count) + low);
    }
    // The last boundary is MAXIMUM itself rather than a computed value, so rounding cannot move
    // the top of the range. With bounds 0 and 100 and a count of 4 the list is 0, 25, 50, 75, 100.
    boundaries.push_back(high);
    return boundaries;
}

// Gives at least two finite, strictly increasing boundaries or an error, so callers may take
// size() - 1 as a stratum count of one or more.
planner::Planned<std::vector<double>> boundaries_of(const StratifyCommand& command) {
    std::vector<double> boundaries;
    if (const auto* free = std::get_if<interval_spec::Free>(&command.intervals)) {
        boundaries = TRY(free_boundaries(command, free->boundaries));
    } else if (const auto* count = std::get_if<interval_spec::Count>(&command.intervals)) {
        boundaries = TRY(equal_width(command, count->count));
    } else {
        boundaries = TRY(equal_width(command, default_strata));
    }
    bool finite = boundaries.size() >= 2;
    // The finite test is needed beside the order test, which lets NaN through.
    for (double b : boundaries) {
        finite = finite && std::isfinite(b);
    }
    if (!finite || not_increasing(boundaries)) {
        return general("FREE boundaries must be finite, strictly increasing and distinct");
    }
    return boundaries;
}

// The stratum of the subject e over the boundaries b, as the CASE of one comparison per boundary.
std::string stratum_by_comparisons(const std::string& e, const std::vector<double>& b) {
    const std::size_t n = b.size() - 1;
    std::string stratum =
        text::format("CASE WHEN {} IS NULL THEN NULL WHEN {}<{} THEN -1", e, e, number(b[0]));
    // The conditions are tried in order, so each needs only its upper boundary. A value on an
    // inner boundary belongs to the stratum above it, but the last boundary is inclusive: over 0,
    // 10, 20 the value 10 gives 1, 20 gives 1 and 20.5 gives 2.
    for (std::size_t i = 1; i <= n; ++i) {
        stratum += text::format(" WHEN {}{}{} THEN {}", e, i == n ? "<=" : "<", number(b[i]), i - 1);
    }
    return stratum + text::format(" ELSE {} END", n);
}

// Equal strata are found arithmetically: the candidate `guess` from the value's distance to the first
// boundary is at most one stratum off, and one comparison with each of its own boundaries (the same
// literals the comparisons above would use) puts the value exactly where they would.
std::string stratum_by_arithmetic(const std::string& e, const std::vector<double>& b,
                                  const std::string& guess) {
    const std::size_t n = b.size() - 1;
    std::vector<std::string> literals;
    for (double boundary : b) {
        literals.push_back(number(boundary));
    }
    const std::string list = "[" + join(literals, ",") + "]";
    // SQL lists count from 1, so item guess+1 is the candidate's lower boundary and guess+2 its
    // upper one. Over 0, 10, 20, 30 a value of 10 with candidate 0 reaches item 2 and moves up to
    // 1. The test against n-1 keeps a value equal to the last boundary in the last stratum.
    return text::format(
        "CASE WHEN {} IS NULL THEN NULL WHEN {}<{} THEN -1 WHEN {}>{} THEN {} WHEN {}<{}[{}+1] "
        "THEN {}-1 WHEN {}<{} AND {}>={}[{}+2] THEN {}+1 ELSE {} END",
        e, e, literals.front(), e, literals.back(), n, e, list, guess, guess, guess, n - 1, e, list, guess,
        guess, guess);
}

// The candidate stratum of an equal-width division, clamped to the strata; NULL for a value no
// stratum holds (infinite, not a number), which the checks before it have already placed.
std::string stratum_guess(const std::string& e, double low, double high, std::size_t n) {
    // For bounds 0 and 100 with 4 strata, 60 gives floor(2.4), which is 2, while 100 gives 4 and
    // is clamped to 3.
    return text::format(
        "least(greatest(TRY_CAST(floor((CAST({} AS DOUBLE) - {}) * {} / {}) AS BIGINT), 0), {})", e,
        number(low), n, number(high - low), n - 1);
}

// Whether the candidate is sure to be at most one stratum off: the strata are wide against the
// rounding of reals of the boundaries' size.
bool guess_holds(double low, double high, std::size_t n) {
    const double width = (high - low) / static_cast<double>(n);
    // The limit is relative: boundaries near 1000000 need strata at least about 0.0000009 wide.
    return std::isfinite(width) && width >= std::max(std::abs(low), std::abs(high)) * std::ldexp(1.0, -40);
}

} // namespace

bool not_increasing(const std::vector<double>& boundaries) {
    // Adding to i rather than subtracting from size() keeps an empty list from wrapping around;
    // fewer than two boundaries give false.
    for (std::size_t i = 0; i + 1 < boundaries.size(); ++i) {
        if (boundaries[i] >= boundaries[i + 1]) {
            return true;
        }
    }
    return false;
}

analytics::error::CommandError minimum_required() { return CommandError::general("MINIMUM is required"); }

analytics::error::CommandError maximum_required() { return CommandError::general("MAXIMUM is required"); }

planner::Planned<plan::PlannedCommand> plan(StratifyCommand command, const planner::Context& context) {
    auto input = TRY(context.base(command.scope));
    auto subject = TRY(context.analysis_expression(command.subject));
    if (subject.second != Ty::Number) {
        return general("STRATIFY requires numeric fields");
    }
    const std::string& e = subject.first;
    auto boundaries = TRY(boundaries_of(command));
    const std::vector<double>& b = boundaries;
    const std::size_t n = b.size() - 1;

    std::vector<std::string> rows;
    // Over 0, 10, 20 the rows are (-1,NULL,0), (0,0,10), (1,10,20) and (2,20,NULL). With SUPPRESS
    // the outer two are missing, and records numbered -1 or n then find no row to join and drop
    // out of the result.
    if (!command.suppress) {
        rows.push_back(text::format("(-1,NULL,{})", number(b[0])));
    }
    for (std::size_t i = 0; i < n; ++i) {
        rows.push_back(text::format("({},{},{})", i, number(b[i]), number(b[i + 1])));
    }
    if (!command.suppress) {
        rows.push_back(text::format("({},{},NULL)", n, number(b[n])));
    }

    // Working names that no column of the input takes: `*` carries the input's columns through.
    const std::string run_name = context.work.name("run");
    const std::string run = names::quote_ident(run_name);
    const std::string guess = context.work.column("guess");
    const std::string in_stratum = context.work.column("stratum");
    const bool equal_width = !std::holds_alternative<interval_spec::Free>(command.intervals) &&
                             guess_holds(b.front(), b.back(), n);
    // Without KEY all records share run 0, and the run list is a constant row rather than read
    // from the records, so an empty input still yields every stratum. The input is not moved here
    // because the KEY branch still needs it.
    plan::LogicalPlan source = plan::select("SELECT *,0 AS {} FROM ({})", run, input);
    std::string runs = text::format("SELECT 0 AS {}", run);
    std::string key_column;
    if (command.key) {
        auto key = TRY(classify_command_planner::key_sql(*command.key, context));
        const std::string name = names::quote_ident(*command.key);
        source = summary_support::numbered_runs(std::move(input), {key}, context, run_name);
        runs = text::format("SELECT DISTINCT {},{} AS {} FROM s", run, key, name);
        key_column = ",g." + name;
    }
    std::string stratum = stratum_by_comparisons(e, b);
    // The candidate becomes a column of its own so that the CASE can refer to it repeatedly by
    // name. FREE strata may differ in width, so they keep the comparisons.
    if (equal_width) {
        source = plan::select("SELECT *,{} AS {} FROM ({})", stratum_guess(e, b.front(), b.back(), n), guess,
                              std::move(source));
        stratum = stratum_by_arithmetic(e, b, guess);
    }

    // Without a SUBTOTAL choice the subject itself is totalled.
    std::vector<std::string> subtotals = {command.subject};
    if (!std::holds_alternative<subtotal::None>(command.subtotal)) {
        auto listed = TRY(context.analysis_subtotals(command.subtotal));
        subtotals = std::move(listed);
    }
    auto aggregates = TRY(analysis_support::analysis_aggregates(context, subtotals, command.statistics));
    std::vector<std::string> outer = {"coalesce(a.COUNT,0) AS COUNT"};
    for (const auto& name : subtotals) {
        const std::string sum = names::quote_ident(name + "_SUM");
        // A stratum with no records has no aggregate row, so its count and sums become 0, while
        // its least, greatest and mean values stay NULL.
        outer.push_back(text::format("coalesce(a.{},0) AS {}", sum, sum));
        if (command.statistics) {
            for (std::string_view suffix : {"_MIN", "_MAX", "_AVG"}) {
                outer.push_back("a." + names::quote_ident(name + std::string(suffix)));
            }
        }
    }
    // In the query, s holds the records, bins the strata, g the runs and a the figures per run and
    // stratum. The cross join pairs each run with every stratum before the figures are attached,
    // so 2 runs over 3 strata plus the two outer rows give 10 rows. A record whose subject is NULL
    // has a NULL stratum, matches no row and is not counted.
    plan::LogicalPlan strata = plan::select(
        "WITH s AS ({}),bins(STRATUM,LOWER_BOUND,UPPER_BOUND) AS (VALUES {}),g AS ({}),a AS (SELECT {},{} AS "
        "{},{} "
        "FROM s GROUP BY 1,2) SELECT bins.*{},{} FROM g CROSS JOIN bins LEFT JOIN a ON a.{}=g.{} AND "
        "a.{}=bins.STRATUM ORDER BY g.{},bins.STRATUM",
        std::move(source), join(rows, ","), runs, run, stratum, in_stratum, join(aggregates, ","), key_column,
        join(outer, ","), run, run, in_stratum, run);
    return analysis_support::analysis_table("STRATIFY", planner::numbered(context.work, std::move(strata)),
                                            command.output.to, command.output.append, command.output.open);
}

} // namespace analytics::commands::stratify_command_planner
