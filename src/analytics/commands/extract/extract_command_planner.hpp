#pragma once

#include <vector>

#include "analytics/commands/command_parser.hpp"
#include "analytics/commands/planner.hpp"
#include "analytics/commands/sort/sort_command_planner.hpp"

namespace analytics::commands::extract_command_planner {

struct ExtractCommand {
    Destination destination = destination::Screen{};
    std::vector<Operation> operations; // in the order written
    FieldSpec fields = field_spec::Record{};
    bool local = false;
    bool eof = false;
    bool append = false;
    bool open = false;

    bool operator==(const ExtractCommand &) const = default;
};

// The records of the scope, whole or as the chosen items, in record order.
planner::Planned<planner::LegacyPlan> plan(ExtractCommand command, const planner::Context &context);

} // namespace analytics::commands::extract_command_planner

namespace analytics::commands {
using extract_command_planner::ExtractCommand;
}
