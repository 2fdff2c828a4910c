#pragma once
// The syntax tree of SEQUENCE, which its parser builds and its planner reads.
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "analytics/lang/commands/clauses.hpp"

namespace analytics::commands {

// SEQUENCE ALL: every column of the table, in table order, ascending.
struct AllSequenceKeys {
    bool operator==(const AllSequenceKeys&) const = default;
};
using SequenceKeys = std::variant<AllSequenceKeys, std::vector<KeyField>>;

struct SequenceCommand {
    SequenceKeys keys = AllSequenceKeys{};
    std::optional<std::vector<KeyField>> order; // the order in which records are walked
    std::optional<std::uint64_t> error_limit;   // the most records listed; 10 when absent
    bool unformatted = false;
    bool presort = false;
    Scope scope;
    Output output; // TO and APPEND only

    bool operator==(const SequenceCommand&) const = default;
};

} // namespace analytics::commands
