#pragma once
// The syntax tree of MERGE, which its parser builds and its planner reads.
#include <string>
#include <variant>
#include <vector>

#include "analytics/lang/commands/clauses.hpp"

namespace analytics::commands {

// The keys of MERGE, as written without brackets.
namespace merge_keys {
struct On {
    std::vector<std::string> names; // both tables
    bool operator==(const On&) const = default;
};
struct PkeySkey {
    std::vector<std::string> primary;
    std::vector<std::string> secondary;
    bool operator==(const PkeySkey&) const = default;
};
} // namespace merge_keys
using MergeKeySpec = std::variant<merge_keys::On, merge_keys::PkeySkey>;

struct MergeCommand {
    MergeKeySpec keys;
    Scope scope;   // IF, WHILE, FIRST or NEXT: the primary records only
    Output output; // always TO a table
    bool presort = false;

    bool operator==(const MergeCommand&) const = default;
};

} // namespace analytics::commands
