#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "analytics/commands/command_parser.hpp"
#include "analytics/commands/planner.hpp"
#include "analytics/dsl/expr.hpp"

namespace analytics::commands::benford_command_planner {

struct BenfordCommand {
    std::string field; // as written
    std::uint64_t leading = 1;
    bool bounds = false;
    std::optional<std::uint64_t> first;
    std::optional<std::uint64_t> next;
    std::optional<dsl::Expr> if_condition;
    std::optional<dsl::Expr> while_condition;
    std::optional<Destination> to;
    bool append = false;
    bool open = false;

    bool operator==(const BenfordCommand &) const = default;
};

// Per group of leading digits: the records counted, the count Benford's law expects and, with
// BOUNDS, three standard deviations either side.
planner::Planned<planner::LegacyPlan> plan(BenfordCommand command, const planner::Context &context);

} // namespace analytics::commands::benford_command_planner

namespace analytics::commands {
using benford_command_planner::BenfordCommand;
}
