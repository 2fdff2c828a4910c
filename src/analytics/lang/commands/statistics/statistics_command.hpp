#pragma once
// The syntax tree of STATISTICS, which its parser builds and its planner reads.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "analytics/lang/commands/clauses.hpp"

namespace analytics::commands {

struct StatisticsCommand {
    std::optional<std::vector<std::string>> fields; // as written; absent for ALL
    std::uint64_t number = 5;                       // how many highest and lowest values
    Scope scope;
    Output output;
    bool std = false;
    bool modmedq = false;
    bool null_count = false;
    bool distinct_count = false;
    bool variance = false;

    bool operator==(const StatisticsCommand&) const = default;
};

} // namespace analytics::commands
