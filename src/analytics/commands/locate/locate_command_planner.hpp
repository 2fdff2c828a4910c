#pragma once

#include <cstdint>
#include <optional>
#include <variant>

#include "analytics/commands/command_parser.hpp"
#include "analytics/commands/planner.hpp"

namespace analytics::commands::locate_command_planner {

namespace locate {
struct Record {
    std::uint64_t number = 0; // counted from 1
    bool operator==(const Record &) const = default;
};
struct Condition {
    dsl::Expr if_condition;
    std::optional<dsl::Expr> while_condition;
    std::optional<std::uint64_t> first;
    std::optional<std::uint64_t> next;
    bool operator==(const Condition &) const = default;
};
} // namespace locate

struct LocateCommand {
    std::variant<locate::Record, locate::Condition> form;
    bool operator==(const LocateCommand &) const = default;
};

// One record (or none) with its record number counted from 1, always as a session result.
planner::Planned<planner::LegacyPlan> plan(LocateCommand command, const planner::Context &context);

} // namespace analytics::commands::locate_command_planner

namespace analytics::commands {
using locate_command_planner::LocateCommand;
}
