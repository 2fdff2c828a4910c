#pragma once
// The syntax tree of FUZZYDUP, which its parser builds and its planner reads.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "analytics/lang/dsl/expr.hpp"

namespace analytics::commands {

struct FuzzyDupCommand {
    std::string field;                        // as written
    std::vector<std::string> other;           // shown beside each pair, as written
    std::uint8_t lev_distance = 1;            // 1 to 10
    std::optional<std::uint8_t> diff_pct;     // 1 to 99
    std::optional<std::uint16_t> result_size; // 1 to 1000
    bool exact = false;
    std::optional<dsl::Expr> if_condition;
    std::string to; // the output table, always a table
    bool local = false;
    bool open = false;

    bool operator==(const FuzzyDupCommand&) const = default;
};

} // namespace analytics::commands
