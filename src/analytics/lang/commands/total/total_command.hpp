#pragma once
// The syntax tree of TOTAL, which its parser builds and its planner reads.
#include <optional>
#include <vector>

#include "analytics/lang/commands/clauses.hpp"

namespace analytics::commands {

struct TotalCommand {
    // Absent for ALL (every numeric column); otherwise at least one item, none with an AS name.
    std::optional<std::vector<FieldItem>> items;
    // As for COUNT.
    Scope scope;

    bool operator==(const TotalCommand&) const = default;
};

} // namespace analytics::commands
