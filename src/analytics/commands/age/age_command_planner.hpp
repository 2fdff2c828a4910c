#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "analytics/commands/command_parser.hpp"

namespace analytics::commands::age_command_planner {

struct AgeCommand {
    std::string field;                                 // the date field as written
    std::optional<std::string> cutoff;                 // YYYY-MM-DD; absent: the current date
    std::optional<std::vector<std::int64_t>> interval; // bucket bounds in days
    std::optional<std::string> key;
    SubtotalSelection subtotal;
    std::vector<Operation> operations;
    std::optional<Destination> to; // never a table
    bool append = false;
    bool statistics = false;

    bool operator==(const AgeCommand &) const = default;
};

} // namespace analytics::commands::age_command_planner

namespace analytics::commands {
using age_command_planner::AgeCommand;
}
