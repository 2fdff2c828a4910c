#pragma once
// The syntax tree of SORT, which its parser builds and its planner reads.
#include <optional>
#include <vector>

#include "analytics/lang/commands/clauses.hpp"

namespace analytics::commands {

struct SortCommand {
    std::optional<std::vector<KeyField>> keys; // absent: every column
    FieldSpec fields = field_spec::All{};
    Scope scope;
    Output output;

    bool operator==(const SortCommand&) const = default;
};

} // namespace analytics::commands
