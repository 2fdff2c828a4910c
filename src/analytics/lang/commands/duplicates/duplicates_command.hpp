#pragma once
// The syntax tree of DUPLICATES, which its parser builds and its planner reads.
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "analytics/lang/commands/clauses.hpp"

namespace analytics::commands {

// The fields shown beside the keys.
namespace other_selection {
struct None {
    bool operator==(const None&) const = default;
};
struct All {
    bool operator==(const All&) const = default;
};
struct List {
    std::vector<std::string> names; // as written
    bool operator==(const List&) const = default;
};
} // namespace other_selection
using OtherSelection = std::variant<other_selection::None, other_selection::All, other_selection::List>;

struct DuplicatesCommand {
    std::optional<std::vector<KeyField>> keys; // absent: ON ALL, every column
    OtherSelection other;
    bool add_group = false; // GROUP_NUM is always added; the flag is kept as written
    Scope scope;
    Output output;
    bool presort = false; // the result is always in key order

    bool operator==(const DuplicatesCommand&) const = default;
};

} // namespace analytics::commands
