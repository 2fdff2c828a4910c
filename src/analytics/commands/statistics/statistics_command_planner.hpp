#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "analytics/commands/command_parser.hpp"
#include "analytics/commands/planner.hpp"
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

// One row per statistic, one column per numeric field.
planner::Planned<planner::LegacyPlan> plan(StatisticsCommand command, const planner::Context &context);

// The listed fields' stored names; each must be a numeric column.
planner::Planned<std::vector<std::string>> resolve_fields(const std::vector<std::string> &names,
                                                          const planner::Context &context);

// The fixed rows every result starts with, as (label, key): Count, Sum, Min, Max, Avg, Median, Mode.
std::vector<std::pair<std::string, std::string>> statistic_rows();

} // namespace analytics::commands::statistics_command_planner

namespace analytics::commands {
using statistics_command_planner::StatisticsCommand;
}
