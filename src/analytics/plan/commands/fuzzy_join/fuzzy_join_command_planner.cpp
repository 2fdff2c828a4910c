/*
 * Builds SQL that pairs primary records in scope with SECONDARY records by text similarity.
 * levenshtein and dice each return a Measure whose SQL ends in a relation __pairs of record
 * numbers, a for primary and b for secondary. plan joins both tables back to it, filters by the
 * measure's condition and orders by the two numbers. The names p and s are set in plan's WITH
 * clause and used inside the measures, so they must change together.
 */
#include "analytics/plan/commands/fuzzy_join/fuzzy_join_command_planner.hpp"

#include <string>

#include "analytics/plan/commands/fuzzy_support.hpp"
#include "analytics/plan/commands/summary_support.hpp"
#include "base/names.hpp"
#include "db/engine_functions.hpp"
#include "store/query.hpp"

namespace analytics::commands::fuzzy_join_command_planner {
namespace {

using analytics::error::CommandError;

// The distinct n-grams of a key text, once per record: the substrings of length n at positions 1 to
// length - n + 1, none for a text shorter than n.
std::string ngrams(std::uint32_t n) {
    // range stops before its end, hence the +2: for "abcd" and n = 2 it gives 1, 2, 3 and so ab,
    // bc, cd.
    const std::string length = std::to_string(n);
    return "list_distinct(list_transform(range(1,greatest(1,length(v)-" + length + "+2)),i->substr(v,i," +
           length + ")))";
}

// SQL pieces that plan splices into its query. distance and condition read columns of __pairs,
// which keys must therefore define along with a and b.
struct Measure {
    std::string keys;     // the common table expressions of the key texts and the measured pairs
    std::string distance; // MATCH_DISTANCE over the pairs
    std::string condition;
};

Measure levenshtein(const fuzzy_algorithm::Levenshtein& measure, const std::string& pk, const std::string& sk,
                    const std::string& rn) {
    Measure out;
    // The candidates may include pairs that are too far apart; the exact distance in __pairs and
    // the condition remove them.
    out.keys = "__pk AS (" + fuzzy_support::keys("p", pk, rn) + "),\n__sk AS (" +
               fuzzy_support::keys("s", sk, rn) + "),\n" +
               fuzzy_support::levenshtein_candidates("__cand", "__pk", "__sk", measure.distance, false) +
               "__pairs AS (SELECT __cand.a, __cand.b, " + std::string(db::levenshtein_function) +
               "(x.v,y.v) AS d FROM __cand JOIN __pk x ON x.rn=__cand.a JOIN __sk y ON y.rn=__cand.b)\n";
    out.distance = "__pairs.d";
    out.condition = "__pairs.d<=" + std::to_string(measure.distance);
    return out;
}

// Similarity is twice the shared n-grams over the sum of both counts, in percent. "night" and
// "nacht" with n = 2 have 4 each and share one: 200*1/8 = 25, so MATCH_DISTANCE is 75.
Measure dice(const fuzzy_algorithm::Dice& measure, const std::string& pk, const std::string& sk,
             const std::string& rn) {
    const std::string grams = ngrams(measure.ngram);
    Measure out;
    out.keys = "__pk AS (SELECT rn, v, " + grams + " AS g FROM (" + fuzzy_support::keys("p", pk, rn) +
               ")),\n__sk AS (SELECT rn, v, " + grams + " AS g FROM (" + fuzzy_support::keys("s", sk, rn) +
               ")),\n";
    // UNION removes the repeats of pairs that share several n-grams, and its second half brings in
    // equal texts too short to have one.
    if (measure.percent > 0) {
        // Above zero, a pair of different texts without a shared n-gram has similarity 0 and fails.
        out.keys +=
            "__cand AS (SELECT x.rn AS a, y.rn AS b FROM (SELECT rn, unnest(g) AS t FROM __pk) x JOIN "
            "(SELECT rn, unnest(g) AS t FROM __sk) y ON x.t=y.t UNION SELECT x.rn, y.rn FROM __pk x "
            "JOIN __sk y ON x.v=y.v),\n";
    } else {
        out.keys += "__cand AS (SELECT x.rn AS a, y.rn AS b FROM __pk x CROSS JOIN __sk y),\n";
    }
    // Different texts that both lack n-grams get NULL here and fail the condition even at a
    // threshold of 0.
    out.keys += "__pairs AS (SELECT __cand.a, __cand.b, CASE WHEN x.v=y.v THEN 100.0 ELSE "
                "200.0*len(list_intersect(x.g,y.g))/nullif(len(x.g)+len(y.g),0) END AS sim FROM __cand JOIN "
                "__pk x ON x.rn=__cand.a JOIN __sk y ON y.rn=__cand.b)\n";
    out.distance = "100.0-(__pairs.sim)";
    // percent is a fraction: 0.75 asks for a similarity of at least 75.
    out.condition = "(__pairs.sim)>=100.0*" + summary_support::number(measure.percent);
    return out;
}

} // namespace

planner::Planned<plan::PlannedCommand> plan(FuzzyJoinCommand command, const planner::Context& context) {
    if (!context.secondary) {
        return std::unexpected(CommandError::general("Open a SECONDARY table before this command"));
    }
    auto secondary_columns = TRY(context.catalogue.columns(*context.secondary));
    auto pk = TRY(context.field(command.pkey));
    auto sk = TRY(planner::second_field(secondary_columns, command.skey));
    auto input = TRY(context.base(command.scope));
    auto projection = TRY(planner::join_projection(context, secondary_columns, command.fields, command.with));
    const std::string rn = context.work.rn();
    const Measure measure = std::visit(
        [&](const auto& algorithm) {
            // An algorithm other than Levenshtein goes to dice, so a further one needs its own
            // branch.
            if constexpr (std::is_same_v<std::decay_t<decltype(algorithm)>, fuzzy_algorithm::Levenshtein>) {
                return levenshtein(algorithm, pk, sk, rn);
            } else {
                return dice(algorithm, pk, sk, rn);
            }
        },
        command.algorithm);
    // Each primary record keeps its nearest secondary record, the one stored first among equals.
    const std::string first_match = command.first_match
                                        ? " QUALIFY row_number() OVER (PARTITION BY p." + rn + " ORDER BY " +
                                              measure.distance + ",s." + rn + ")=1"
                                        : "";
    const std::string secondary = TableRef::parse(*context.secondary).sql();
    // rowid numbers the secondary records under the same column name as the primary ones. The
    // QUALIFY window runs after WHERE, so FIRSTMATCH ranks pairs that already passed, and a
    // primary record without such a pair yields no row.
    plan::LogicalPlan rows =
        plan::select("WITH p AS ({}),\ns AS (SELECT rowid AS {},* FROM {}),\n{}SELECT {}, {} AS "
                     "MATCH_DISTANCE FROM __pairs "
                     "JOIN p ON p.{}=__pairs.a JOIN s ON s.{}=__pairs.b WHERE {}{} ORDER BY p.{},s.{}",
                     std::move(input), rn, secondary, measure.keys, projection, measure.distance, rn, rn,
                     measure.condition, first_match, rn, rn);
    return planner::table("FUZZYJOIN", planner::numbered(context.work, std::move(rows)),
                          destination::Table{command.to}, command.append, command.open);
}

} // namespace analytics::commands::fuzzy_join_command_planner
