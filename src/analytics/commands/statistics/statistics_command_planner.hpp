#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "analytics/commands/command_parser.hpp"
#include "analytics/dsl/expr.hpp"

namespace analytics::commands::statistics_command_planner {

struct StatisticsCommand {
    std::optional<std::vector<std::string>> fields; // as written; absent for ALL
    std::uint64_t number = 5;                       // how many highest and lowest values
    std::optional<std::uint64_t> first;
    std::optional<std::uint64_t> next;
    std::optional<Destination> to;
    std::optional<dsl::Expr> if_condition;
    std::optional<dsl::Expr> while_condition;
    bool std = false;
    bool modmedq = false;
    bool null_count = false;
    bool distinct_count = false;
    bool variance = false;
    bool append = false;

    bool operator==(const StatisticsCommand &) const = default;
};

} // namespace analytics::commands::statistics_command_planner

namespace analytics::commands {
using statistics_command_planner::StatisticsCommand;
}
