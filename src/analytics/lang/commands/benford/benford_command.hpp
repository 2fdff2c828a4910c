#pragma once
// The syntax tree of BENFORD, which its parser builds and its planner reads.
#include <cstdint>
#include <string>

#include "analytics/lang/commands/clauses.hpp"

namespace analytics::commands {

struct BenfordCommand {
    std::string field; // as written
    std::uint64_t leading = 1;
    bool bounds = false;
    Scope scope;
    Output output;

    bool operator==(const BenfordCommand&) const = default;
};

} // namespace analytics::commands
