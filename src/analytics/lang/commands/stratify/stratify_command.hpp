#pragma once
// The syntax tree of STRATIFY, which its parser builds and its planner reads.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "analytics/lang/commands/clauses.hpp"

namespace analytics::commands {

// How the strata are made: equal-width between MINIMUM and MAXIMUM (ten by default, or INTERVALS
// n), or the FREE boundaries as written.
namespace interval_spec {
struct Default {
    bool operator==(const Default&) const = default;
};
struct Count {
    std::uint32_t count = 0; // 1 to 100000
    bool operator==(const Count&) const = default;
};
struct Free {
    std::vector<double> boundaries; // never empty
    bool operator==(const Free&) const = default;
};
} // namespace interval_spec
using IntervalSpec = std::variant<interval_spec::Default, interval_spec::Count, interval_spec::Free>;

struct StratifyCommand {
    std::string subject; // the field or expression text
    std::optional<double> minimum;
    std::optional<double> maximum;
    IntervalSpec intervals;
    std::optional<std::string> key;
    SubtotalSelection subtotal;
    Scope scope;
    Output output;
    bool suppress = false;
    bool statistics = false;

    bool operator==(const StratifyCommand&) const = default;
};

} // namespace analytics::commands
