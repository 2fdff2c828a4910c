#pragma once

#include <optional>
#include <string>
#include <vector>

#include "analytics/commands/command_parser.hpp"
#include "analytics/commands/planner.hpp"
#include "analytics/dsl/expr.hpp"

namespace analytics::commands::define_field_command_planner {

struct ConditionalValue {
    dsl::Expr value;
    dsl::Expr condition;
    bool operator==(const ConditionalValue &) const = default;
};

struct DefineFieldCommand {
    std::optional<Destination> destination;
    std::string name; // as written
    std::vector<ConditionalValue> values;
    std::optional<dsl::Expr> fallback; // the value without IF
    bool open = false;

    bool operator==(const DefineFieldCommand &) const = default;
};

// Every record of the input with the computed field added last.
planner::Planned<planner::LegacyPlan> plan(DefineFieldCommand command, const planner::Context &context);

} // namespace analytics::commands::define_field_command_planner

namespace analytics::commands {
using define_field_command_planner::DefineFieldCommand;
}
