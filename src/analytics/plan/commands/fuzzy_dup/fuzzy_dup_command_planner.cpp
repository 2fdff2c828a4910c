/*
 * Builds a self-join in SQL that lists pairs of records with similar field texts. The query chains
 * the filtered input, its key texts, candidate pairs from fuzzy_support and the exact distance of
 * those candidates. Conditions on that distance then decide which pairs reach the output table.
 */
#include "analytics/plan/commands/fuzzy_dup/fuzzy_dup_command_planner.hpp"

#include <string>
#include <vector>

#include "analytics/plan/commands/fuzzy_support.hpp"
#include "analytics/plan/commands/summary_support.hpp"
#include "base/names.hpp"
#include "db/engine_functions.hpp"

namespace analytics::commands::fuzzy_dup_command_planner {

planner::Planned<plan::PlannedCommand> plan(FuzzyDupCommand command, const planner::Context& context) {
    const std::string rn = context.work.rn();
    // The scope holds nothing but the IF condition, and both sides of a pair come from it, so a
    // record it rejects cannot appear as a match either.
    Scope scope;
    if (command.if_condition) {
        scope.operations.emplace_back(operation::If{*command.if_condition});
    }
    auto input = TRY(context.base(scope));
    auto field = TRY(context.field(command.field));
    // Side a is the earlier record and side b the later. Record numbers count from 0 internally,
    // hence the +1 in the output.
    std::vector<std::string> items = {
        "a." + field + " AS " + names::quote_ident(command.field),
        "b." + field + " AS " + names::quote_ident(command.field + "_MATCH"),
        "__pairs.d AS LEV_DISTANCE",
        "a." + rn + "+1 AS RECORD_NUMBER, b." + rn + "+1 AS MATCH_RECORD_NUMBER",
    };
    for (const auto& name : command.other) {
        auto other = TRY(context.field(name));
        items.push_back("a." + other + " AS " + names::quote_ident(name) + ", b." + other + " AS " +
                        names::quote_ident(name + "_MATCH"));
    }
    const std::string distance = std::to_string(command.lev_distance);
    std::vector<std::string> conditions = {"__pairs.d<=" + distance};
    if (!command.exact) {
        // Identical texts are no match unless EXACT asks for them.
        conditions.push_back("__pairs.d>0");
    }
    // With 1 edit and a longer text of 8 characters the value is 12.5. For two empty texts nullif
    // yields NULL, which fails the comparison.
    if (command.diff_pct) {
        // The distance as a percentage of the longer text; two empty texts never pass.
        conditions.push_back("100.0*__pairs.d/nullif(greatest(__pairs.an,__pairs.bn),0)<=" +
                             std::to_string(*command.diff_pct));
    }
    // The limit follows the ORDER BY, so it keeps the pairs that come first in record order.
    const std::string limit = command.result_size ? " LIMIT " + std::to_string(*command.result_size) : "";
    // Only the candidate pairs are measured: a pair further apart than LEVDISTANCE can never pass.
    const std::string pairs =
        fuzzy_support::levenshtein_candidates("__cand", "__keys", "__keys", command.lev_distance, true) +
        "__pairs AS (SELECT __cand.a, __cand.b, " + std::string(db::levenshtein_function) +
        "(x.v,y.v) AS d, x.n AS an, y.n AS bn FROM __cand JOIN __keys x ON x.rn=__cand.a JOIN __keys y "
        "ON y.rn=__cand.b)\n";
    plan::LogicalPlan rows = plan::select(
        "WITH input AS ({}),\n__keys AS ({}),\n{}SELECT {} FROM __pairs JOIN input a ON a.{}=__pairs.a "
        "JOIN input b ON b.{}=__pairs.b WHERE {} ORDER BY a.{},b.{}{}",
        std::move(input), fuzzy_support::keys("input", field, rn), pairs, summary_support::join(items, ", "),
        rn, rn, summary_support::join(conditions, " AND "), rn, rn, limit);
    return planner::table("FUZZYDUP", planner::numbered(context.work, std::move(rows)),
                          destination::Table{command.to}, false, command.open);
}

} // namespace analytics::commands::fuzzy_dup_command_planner
