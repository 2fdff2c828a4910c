#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analytics/commands/command_parser.hpp"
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

} // namespace analytics::commands::pivot_command_planner

namespace analytics::commands {
using pivot_command_planner::PivotCommand;
using pivot_command_planner::PivotValue;
} // namespace analytics::commands
