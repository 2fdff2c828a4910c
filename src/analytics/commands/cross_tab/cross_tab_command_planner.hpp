#pragma once

#include <string>
#include <vector>

#include "analytics/commands/command_parser.hpp"
#include "analytics/commands/planner.hpp"

namespace analytics::commands::cross_tab_command_planner {

struct CrossTabCommand {
    std::vector<std::string> rows; // names of the row items, never empty
    std::string column;            // the COLUMNS field
    bool count = false;
    SubtotalSelection subtotal;
    std::vector<Operation> operations;
    Destination to = destination::Screen{};
    bool local = false;
    bool append = false;
    bool open = false;

    bool operator==(const CrossTabCommand &) const = default;
};

// One row per combination of the row fields, with the count and sums for every value of the
// COLUMNS field spread into columns by the engine's PIVOT.
planner::Planned<planner::LegacyPlan> plan(CrossTabCommand command, const planner::Context &context);

} // namespace analytics::commands::cross_tab_command_planner

namespace analytics::commands {
using cross_tab_command_planner::CrossTabCommand;
}
