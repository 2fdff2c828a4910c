#pragma once
// The syntax tree of CLASSIFY, which its parser builds and its planner reads.
#include <cstdint>
#include <optional>
#include <string>

#include "analytics/lang/commands/clauses.hpp"

namespace analytics::commands {

struct ClassifyCommand {
    std::string subject; // the field or expression text; also the class column's name
    std::optional<std::uint64_t> intervals;
    std::optional<std::string> key;
    SubtotalSelection subtotal;
    Scope scope;
    Output output;
    bool suppress = false;
    bool statistics = false;

    bool operator==(const ClassifyCommand&) const = default;
};

} // namespace analytics::commands
