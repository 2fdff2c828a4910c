#pragma once
// The syntax tree of CLEAN, which its parser builds and its planner reads.
#include <string>
#include <vector>

#include "analytics/lang/commands/clauses.hpp"

namespace analytics::commands {

struct CleanCommand {
    FieldSelection fields = field_selection::All{};
    std::vector<std::string> remove; // deleted in this order
    bool trim = false;
    bool numeric = false;
    bool augment = false;
    Scope scope;
    Output output;

    bool operator==(const CleanCommand&) const = default;
};

} // namespace analytics::commands
