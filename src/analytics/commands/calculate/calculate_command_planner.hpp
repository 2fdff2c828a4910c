#pragma once

#include <string>
#include <vector>

#include "analytics/commands/command_parser.hpp"
#include "analytics/commands/planner.hpp"
#include "analytics/dsl/expr.hpp"
#include "store/query.hpp"

namespace analytics::commands::calculate_command_planner {

struct Calculation {
    std::string name; // the AS name, else the expression as typed
    dsl::Expr expr;
    bool operator==(const Calculation &) const = default;
};

struct CalculateCommand {
    std::vector<Calculation> calculations;
    bool operator==(const CalculateCommand &) const = default;
};

// One row of scalars, shown and never kept as script variables. Reads the current record only
// when an expression names a field.
planner::Planned<planner::LegacyPlan> plan(CalculateCommand command, const planner::Context &context);

// True when a name anywhere in the expression is one of the columns, ignoring ASCII case.
bool uses_fields(const dsl::Expr &expr, const std::vector<ColumnInfo> &columns);

} // namespace analytics::commands::calculate_command_planner

namespace analytics::commands {
using calculate_command_planner::CalculateCommand;
}
