#pragma once
// The syntax tree of PIVOT, which its parser builds and its planner reads.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analytics/lang/commands/clauses.hpp"

namespace analytics::commands {

enum class PivotFunction : std::uint8_t { Sum, Count, Avg, Min, Max };

// The aggregate's word in messages and SQL: SUM, COUNT, AVG, MIN, MAX.
std::string_view function_word(PivotFunction function);

struct PivotValue {
    PivotFunction function = PivotFunction::Sum;
    std::optional<std::string> field; // absent only for a count of records
    std::optional<std::string> label; // from AS

    bool operator==(const PivotValue&) const = default;
};

struct PivotCommand {
    std::vector<std::string> rows; // never empty
    std::vector<std::string> columns;
    std::vector<PivotValue> values; // at least one
    bool subtotals = true;
    bool grand_total = true;
    Scope scope;
    Output output;

    bool operator==(const PivotCommand&) const = default;
};

} // namespace analytics::commands
