#pragma once
// The syntax tree of AGE, which its parser builds and its planner reads.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "analytics/lang/commands/clauses.hpp"

namespace analytics::commands {

struct AgeCommand {
    std::string field;                                 // the date field as written
    std::optional<std::string> cutoff;                 // YYYY-MM-DD; absent: the current date
    std::optional<std::vector<std::int64_t>> interval; // bucket bounds in days
    std::optional<std::string> key;
    SubtotalSelection subtotal;
    Scope scope;
    Output output; // never to a table
    bool statistics = false;

    bool operator==(const AgeCommand&) const = default;
};

} // namespace analytics::commands
