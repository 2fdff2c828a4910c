#pragma once
// The syntax tree of VERIFY, which its parser builds and its planner reads.
#include <cstdint>

#include "analytics/lang/commands/clauses.hpp"

namespace analytics::commands {

struct VerifyCommand {
    FieldSelection fields = field_selection::All{};
    // How many faulty records are listed at most.
    std::uint64_t error_limit = 5;
    Scope scope;
    Output output;

    bool operator==(const VerifyCommand&) const = default;
};

} // namespace analytics::commands
