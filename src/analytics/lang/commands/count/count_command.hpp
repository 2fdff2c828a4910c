#pragma once
// The syntax tree of COUNT, which its parser builds and its planner reads.
#include "analytics/lang/commands/clauses.hpp"

namespace analytics::commands {

struct CountCommand {
    // At most one If, one While, and one of First or Next.
    Scope scope;

    bool operator==(const CountCommand&) const = default;
};

} // namespace analytics::commands
