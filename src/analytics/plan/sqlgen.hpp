#pragma once
// Compiles a logical plan into DuckDB SQL.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "analytics/plan/plan.hpp"
#include "analytics/plan/working_names.hpp"

namespace analytics::sqlgen {

// One SELECT carrying the record-order column (an Aggregate without groups aside), the working
// columns named by `names`.
std::string to_sql(const plan::LogicalPlan& plan, const plan::WorkingNames& names);
// The plan as a parenthesised sub-query, the FROM part of an enclosing node.
std::string sub(const plan::LogicalPlan& plan, const plan::WorkingNames& names);
// Stores the rows of a compiled plan (`to_sql`) in `table` (quoted and qualified by the caller) in
// record order, without the record-order column. `in_order`: the rows already arrive in that order.
std::string create_table_sql(std::string_view select, std::string_view table, const plan::WorkingNames& names,
                             bool in_order = false);
// The rows `create_table_sql` stores, as one query in the order it stores them.
std::string stored_rows_sql(std::string_view select, const plan::WorkingNames& names, bool in_order = false);
// The same for a plan. A plan that `numbered` its rows as they arrive stores them as they arrive:
// neither its numbering window, which runs on one thread, nor a sort is needed.
std::string stored_rows_sql(const plan::LogicalPlan& plan, const plan::WorkingNames& names, bool in_order);
// Puts a record-order column in front of the rows of `plan`, numbering them as they arrive.
plan::LogicalPlan numbered(plan::LogicalPlan plan, const plan::WorkingNames& names);
// "key ASC NULLS LAST, key DESC NULLS LAST"
std::string order_list(const std::vector<plan::SortKey>& keys);

// A count as a LIMIT the engine takes: it reads a LIMIT as a signed 64-bit number and refuses
// anything larger.
std::uint64_t limit_count(std::uint64_t count);

} // namespace analytics::sqlgen
