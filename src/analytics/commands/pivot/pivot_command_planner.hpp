#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analytics/commands/command_parser.hpp"
#include "analytics/commands/planner.hpp"
#include "analytics/dsl/expr.hpp"

namespace analytics::commands::pivot_command_planner {

enum class PivotFunction : std::uint8_t { Sum, Count, Avg, Min, Max };

// The aggregate's word in messages and SQL: SUM, COUNT, AVG, MIN, MAX.
std::string_view function_word(PivotFunction function);

struct PivotValue {
    PivotFunction function = PivotFunction::Sum;
    std::optional<std::string> field; // absent only for a count of records
    std::optional<std::string> label; // from AS

    bool operator==(const PivotValue &) const = default;
};

struct PivotCommand {
    std::vector<std::string> rows; // never empty
    std::vector<std::string> columns;
    std::vector<PivotValue> values; // at least one
    bool subtotals = true;
    bool grand_total = true;
    std::optional<std::uint64_t> first;
    std::optional<std::uint64_t> next;
    std::optional<dsl::Expr> if_condition;
    std::optional<dsl::Expr> while_condition;
    std::optional<Destination> to;
    bool append = false;
    bool open = false;

    bool operator==(const PivotCommand &) const = default;
};

// The output-name registry: a name already taken (ignoring ASCII case) gets " (2)", " (3)", ...
struct Names {
    std::vector<std::string> taken;
    std::string take(std::string_view base);
};

// One row per ROWS combination (with subtotal and grand-total rows), one column per COLUMNS
// combination and value entry (with column subtotals and grand totals). Reads the distinct COLUMNS
// combinations while planning; more than 1,000 is refused.
planner::Planned<planner::LegacyPlan> plan(PivotCommand command, const planner::Context &context);

// The quoted identifiers of the named columns, in order; the first unknown name fails.
planner::Planned<std::vector<std::string>> resolve_fields(const std::vector<std::string> &names,
                                                          const planner::Context &context);

// Per COLUMNS field, the condition that picks the records of one value column: the field read as
// text equals the value, or the field is NULL for an absent value.
std::vector<std::string> value_conditions(const std::vector<std::optional<std::string>> &values,
                                          const std::vector<std::string> &fields);

std::string lit(std::string_view text);
// The display form of a quoted identifier.
std::string unquote(std::string_view identifier);

} // namespace analytics::commands::pivot_command_planner

namespace analytics::commands {
using pivot_command_planner::PivotCommand;
using pivot_command_planner::PivotValue;
} // namespace analytics::commands
