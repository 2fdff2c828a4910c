#pragma once
// The syntax tree of EXTRACT (and LIST), which its parser builds and its planner reads.
#include "analytics/lang/commands/clauses.hpp"

namespace analytics::commands {

struct ExtractCommand {
    FieldSpec fields = field_spec::Record{};
    Scope scope;
    Output output;
    bool eof = false;

    bool operator==(const ExtractCommand&) const = default;
};

} // namespace analytics::commands
