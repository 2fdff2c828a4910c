#pragma once
// The syntax tree of FIRSTUSE, which its parser builds and its planner reads.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "analytics/lang/commands/clauses.hpp"

namespace analytics::commands {

struct FirstUseCommand {
    std::string transaction_date;            // ON, as written
    std::vector<std::string> primary_keys;   // PKEY: the account fields of the current table
    std::vector<std::string> secondary_keys; // SKEY; empty: the activations are in the current table
    std::string activation_date;             // ACTIVATED, as written
    std::optional<std::int64_t> min_days;
    std::optional<std::int64_t> max_days;
    Scope scope; // the transactions only
    Output output;

    bool operator==(const FirstUseCommand&) const = default;
};

} // namespace analytics::commands
