#pragma once
// The syntax tree of DEFINE FIELD ... COMPUTED, which its parser builds and its planner reads.
#include <optional>
#include <string>
#include <vector>

#include "analytics/lang/commands/clauses.hpp"
#include "analytics/lang/dsl/expr.hpp"

namespace analytics::commands {

struct ConditionalValue {
    dsl::Expr value;
    dsl::Expr condition;
    bool operator==(const ConditionalValue&) const = default;
};

struct DefineFieldCommand {
    std::string name; // as written
    std::vector<ConditionalValue> values;
    std::optional<dsl::Expr> fallback; // the value without IF
    Output output;                     // TO and OPEN only

    bool operator==(const DefineFieldCommand&) const = default;
};

} // namespace analytics::commands
