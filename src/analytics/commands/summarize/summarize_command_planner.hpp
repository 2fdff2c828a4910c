#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "analytics/commands/command_parser.hpp"
#include "analytics/commands/planner.hpp"
#include "analytics/dsl/expr.hpp"

namespace analytics::commands::summarize_command_planner {

struct SummarizeCommand {
    std::vector<std::string> keys; // names of the ON items, never empty
    SubtotalSelection subtotal;
    SubtotalSelection other;
    std::optional<Destination> to;
    std::optional<dsl::Expr> if_condition;
    std::optional<dsl::Expr> while_condition;
    std::optional<std::uint64_t> first;
    std::optional<std::uint64_t> next;
    bool local = false;
    bool presort = false;
    bool append = false;
    bool open = false;
    bool statistics = false;
    bool modmedq = false;
    bool stdev = false;
    bool cpercent = false;

    bool operator==(const SummarizeCommand &) const = default;
};

// One row per group of records with equal keys (runs of consecutive records, or with PRESORT all
// such records), with the count, subtotals, statistics, first values of OTHER fields and percents.
planner::Planned<planner::LegacyPlan> plan(SummarizeCommand command, const planner::Context &context);

} // namespace analytics::commands::summarize_command_planner

namespace analytics::commands {
using summarize_command_planner::SummarizeCommand;
}
