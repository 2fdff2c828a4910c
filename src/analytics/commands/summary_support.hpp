#pragma once
// What several summary planners share: pieces of SQL text and the resolution of SUBTOTAL fields.
#include <string>
#include <string_view>
#include <vector>

#include "analytics/commands/command_parser.hpp"
#include "analytics/commands/planner_context.hpp"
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
numeric_subtotals(const SubtotalSelection &selection, const planner::Context &context, std::string_view word);

} // namespace analytics::commands::summary_support
