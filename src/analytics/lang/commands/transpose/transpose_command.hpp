#pragma once
// The syntax tree of TRANSPOSE, which its parser builds and its planner reads.
#include "analytics/lang/commands/clauses.hpp"

namespace analytics::commands {

// TRANSPOSE works on every column; its scope is only FIRST or NEXT.
struct TransposeCommand {
    Scope scope;
    Output output;

    bool operator==(const TransposeCommand&) const = default;
};

} // namespace analytics::commands
