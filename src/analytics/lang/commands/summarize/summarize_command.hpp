#pragma once
// The syntax tree of SUMMARIZE, which its parser builds and its planner reads.
#include <string>
#include <vector>

#include "analytics/lang/commands/clauses.hpp"

namespace analytics::commands {

struct SummarizeCommand {
    std::vector<std::string> keys; // names of the ON items, never empty
    SubtotalSelection subtotal;
    SubtotalSelection other;
    Scope scope;
    Output output;
    bool presort = false;
    bool statistics = false;
    bool modmedq = false;
    bool stdev = false;
    bool cpercent = false;

    bool operator==(const SummarizeCommand&) const = default;
};

} // namespace analytics::commands
