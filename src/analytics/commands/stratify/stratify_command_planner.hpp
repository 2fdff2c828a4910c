#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "analytics/commands/command_parser.hpp"
#include "analytics/commands/planner.hpp"
#include "analytics/dsl/expr.hpp"

namespace analytics::commands::stratify_command_planner {

// How the strata are made: equal-width between MINIMUM and MAXIMUM (ten by default, or INTERVALS
// n), or the FREE boundaries as written.
namespace interval_spec {
struct Default {
    bool operator==(const Default &) const = default;
};
struct Count {
    std::uint32_t count = 0; // 1 to 100000
    bool operator==(const Count &) const = default;
};
struct Free {
    std::vector<double> boundaries; // never empty
    bool operator==(const Free &) const = default;
};
} // namespace interval_spec
using IntervalSpec = std::variant<interval_spec::Default, interval_spec::Count, interval_spec::Free>;

struct StratifyCommand {
    std::optional<double> minimum;
    std::optional<double> maximum;
    std::optional<std::uint64_t> first;
    std::optional<std::uint64_t> next;
    std::optional<Destination> to;
    std::string subject; // the field or expression text
    std::optional<std::string> key;
    IntervalSpec intervals;
    SubtotalSelection subtotal;
    std::optional<dsl::Expr> if_condition;
    std::optional<dsl::Expr> while_condition;
    bool suppress = false;
    bool local = false;
    bool append = false;
    bool open = false;
    bool statistics = false;

    bool operator==(const StratifyCommand &) const = default;
};

// One row per stratum of the subject's range (and per run of equal KEY values), empty strata
// included, with the values below and above the range in rows of their own unless SUPPRESS.
planner::Planned<planner::LegacyPlan> plan(StratifyCommand command, const planner::Context &context);

// True when some boundary is not above the one before it; NaN never counts as out of order.
bool not_increasing(const std::vector<double> &boundaries);
analytics::error::CommandError minimum_required();
analytics::error::CommandError maximum_required();

} // namespace analytics::commands::stratify_command_planner

namespace analytics::commands {
using stratify_command_planner::StratifyCommand;
}
