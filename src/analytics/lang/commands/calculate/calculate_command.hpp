#pragma once
// The syntax tree of CALCULATE, which its parser builds and its planner reads.
#include <string>
#include <vector>

#include "analytics/lang/commands/clauses.hpp"
#include "analytics/lang/dsl/expr.hpp"

namespace analytics::commands {

struct Calculation {
    std::string name; // the AS name, else the expression as typed
    dsl::Expr expr;
    bool operator==(const Calculation&) const = default;
};

struct CalculateCommand {
    std::vector<Calculation> calculations;
    bool operator==(const CalculateCommand&) const = default;
};

} // namespace analytics::commands
