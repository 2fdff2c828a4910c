#pragma once
// What several summary planners share: pieces of SQL text and the resolution of SUBTOTAL fields.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "analytics/lang/commands/command_parser.hpp"
#include "analytics/plan/commands/planner_context.hpp"
#include "base/text.hpp"

namespace analytics::commands::summary_support {

using ::text::join;

// A real number as an SQL literal: the shortest decimal that reads back as the same value, in
// positional notation without an exponent and without a point for whole values (10, 0.5, -2.25,
// 0.0000001).
std::string number(double value);

// The SUBTOTAL fields' stored names, each a numeric column (else "{word} needs numeric fields;
// ..."), later ones equal to an earlier one ignoring ASCII case dropped.
planner::Planned<std::vector<std::string>>
numeric_subtotals(const SubtotalSelection& selection, const planner::Context& context, std::string_view word);

// How the middle values (median, quartiles) of a numeric field are interpolated without cutting them
// to the field's places: the engine interpolates `operand` as reals and the results are divided by
// `divisor`. A decimal field is taken as its whole number of its smallest unit, which reals hold
// exactly (below 2^53 units), so 1.02 and 2.03 give the real nearest 1.525; anything else is taken
// as a real (divisor 1).
struct MiddleValues {
    std::string operand;
    std::uint64_t divisor = 1;
};
MiddleValues middle_values(const planner::Context& context, std::string_view name, const std::string& sql);

// The input with its rows in record order, for window functions without ORDER BY (lag, running
// sums), which read the rows in the order they come and stream in one pass instead of sorting. A
// table scan with its filters and a FIRST/NEXT limit already come in record order; anything else
// is sorted by the record-order column.
// With `for_lookahead`, for windows over the rows in the order they come that look at the rows after
// their own (lead): the engine streams those, and on rows cut off by a large limit it loses the last
// block of rows it held back; sorted once more, the rows reach them whole.
plan::LogicalPlan in_record_order(const planner::Context& context, plan::LogicalPlan input,
                                  bool for_lookahead = false);

// The runs of equal key values in record order, numbered upward from 1 in the working column `run`
// (NULL equals NULL): every record whose keys differ from the record before it starts a run.
plan::LogicalPlan numbered_runs(plan::LogicalPlan input, const std::vector<std::string>& keys,
                                const planner::Context& context, const std::string& run);

} // namespace analytics::commands::summary_support
