#pragma once
// The syntax tree of APPEND, which its parser builds and its planner reads.
#include <string>
#include <vector>

#include "analytics/lang/commands/clauses.hpp"

namespace analytics::commands {

struct AppendCommand {
    std::vector<std::string> tables; // as written, in order; never empty
    Output output;                   // TO a table or nothing (a session result), OPEN
    bool common_fields = false;
    bool as_char = false;
    bool all_char = false;
    bool source_table = false;

    bool operator==(const AppendCommand&) const = default;
};

} // namespace analytics::commands
