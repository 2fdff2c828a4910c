#pragma once
// The syntax tree of CROSSTAB, which its parser builds and its planner reads.
#include <string>
#include <vector>

#include "analytics/lang/commands/clauses.hpp"

namespace analytics::commands {

struct CrossTabCommand {
    std::vector<std::string> rows; // names of the row items, never empty
    std::string column;            // the COLUMNS field
    bool count = false;
    SubtotalSelection subtotal;
    Scope scope;
    Output output;

    bool operator==(const CrossTabCommand&) const = default;
};

} // namespace analytics::commands
