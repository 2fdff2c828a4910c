#include "analytics/plan/commands/fuzzy_support.hpp"

#include <initializer_list>

namespace analytics::commands::fuzzy_support {
namespace {

// Fills {0}, {1}, ... with the arguments; the templates here name one argument several times.
std::string fill(std::string_view pattern, std::initializer_list<std::string_view> args) {
    std::string out;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '{' && i + 2 < pattern.size() && pattern[i + 2] == '}' && pattern[i + 1] >= '0' &&
            pattern[i + 1] <= '9') {
            out.append(*(args.begin() + (pattern[i + 1] - '0')));
            i += 2;
        } else {
            out.push_back(pattern[i]);
        }
    }
    return out;
}

// Segment filter. A text of length l is cut into k + 2 pieces of even length (the longer ones
// last). k edits touch at most k pieces, so of any k + 1 pieces of a text one is left intact, and it
// lies in the other text (of length m >= l) shifted by d with |d| + |m - l - d| <= k: the edits
// before the piece move it, those after it make up the rest of the length difference. Each text
// keeps the k + 1 pieces that fewest texts of its length share, which drops a common legal-form
// suffix, and each kept piece is joined with the substrings of its length at those places in the
// texts up to k characters longer. `lengths` holds the lengths n.
std::string segment_plan(std::string_view lengths, std::uint64_t k) {
    const std::string s = std::to_string(k + 2);
    const std::string d = std::to_string(k);
    return fill("{0}_seg AS (SELECT n AS l, i, i*(n//{1})+greatest(0,i-({1}-n%{1})) AS p, "
                "n//{1}+CASE WHEN i>={1}-n%{1} THEN 1 ELSE 0 END AS w FROM {0}, range({1}) r(i)),\n"
                "{0}_sub AS (SELECT m.n AS m, s.l, s.i, s.p+d AS p, s.w FROM {0} m JOIN {0}_seg s "
                "ON s.l BETWEEN m.n-{2} AND m.n, range(-(({2}-(m.n-s.l))//2),({2}+(m.n-s.l))//2+1) r(d) "
                "WHERE s.p+d>=0 AND s.p+d+s.w<=m.n),\n",
                {lengths, s, d});
}

// The kept pieces of a relation's texts ("seg") or the substrings ("sub", matched on the length of
// the texts they are compared with), hashed: a collision only adds a candidate, which the exact
// measure then drops.
std::string pieces(std::string_view plan, std::string_view part, std::string_view relation, std::uint64_t k) {
    if (part == "sub") {
        return fill("(SELECT {1}.rn, q.l, q.i, hash(substr({1}.v,q.p+1,q.w)) AS h FROM {1} JOIN {0}_sub q ON "
                    "{1}.n=q.m)",
                    {plan, relation});
    }
    return fill(
        "(SELECT rn, l, i, h FROM (SELECT *, count(*) OVER (PARTITION BY l, i, h) AS f FROM (SELECT {1}.rn, "
        "q.l, q.i, hash(substr({1}.v,q.p+1,q.w)) AS h FROM {1} JOIN {0}_seg q ON {1}.n=q.l)) QUALIFY "
        "row_number() OVER (PARTITION BY rn ORDER BY f, i)<={2})",
        {plan, relation, std::to_string(k + 1)});
}

std::string matched(std::string_view plan, std::string_view left_part, std::string_view left,
                    std::string_view right_part, std::string_view right, std::uint64_t k) {
    return fill("SELECT x.rn AS a, y.rn AS b FROM {0} x JOIN {1} y ON x.l=y.l AND x.i=y.i AND x.h=y.h",
                {pieces(plan, left_part, left, k), pieces(plan, right_part, right, k)});
}

} // namespace

std::string keys(std::string_view relation, std::string_view key, std::string_view record) {
    return fill("SELECT {2} AS rn, CAST({1} AS VARCHAR) AS v, length(CAST({1} AS VARCHAR)) AS n "
                "FROM {0} WHERE {1} IS NOT NULL",
                {relation, key, record});
}

std::string levenshtein_candidates(std::string_view name, std::string_view left, std::string_view right,
                                   std::uint64_t distance, bool self) {
    const std::string k = std::to_string(distance);
    if (distance > segment_filter_limit) {
        return fill("{0} AS (SELECT x.rn AS a, y.rn AS b FROM {1} x JOIN {2} y ON {3}abs(x.n-y.n)<={4}),\n",
                    {name, left, right, self ? "x.rn<y.rn AND " : "", k});
    }
    const std::string plan = std::string(name) + "_len";
    std::string out =
        self ? fill("{0} AS (SELECT DISTINCT n FROM {1}),\n", {plan, left})
             : fill("{0} AS (SELECT n FROM {1} UNION SELECT n FROM {2}),\n", {plan, left, right});
    out += segment_plan(plan, distance);
    if (self) {
        // A pair can meet from either end, so it is ordered and kept once.
        out += fill("{0} AS (SELECT DISTINCT least(a,b) AS a, greatest(a,b) AS b FROM ({1}) WHERE a<>b),\n",
                    {name, matched(plan, "seg", left, "sub", left, distance)});
    } else {
        out += fill("{0} AS ({1} UNION {2}),\n", {name, matched(plan, "seg", left, "sub", right, distance),
                                                  matched(plan, "sub", left, "seg", right, distance)});
    }
    return out;
}

} // namespace analytics::commands::fuzzy_support
