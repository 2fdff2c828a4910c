#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "analytics/commands/command_parser.hpp"
#include "analytics/dsl/expr.hpp"

namespace analytics::commands::classify_command_planner {

struct ClassifyCommand {
    std::optional<std::uint64_t> intervals;
    std::optional<std::uint64_t> first;
    std::optional<std::uint64_t> next;
    std::optional<Destination> to;
    std::string subject; // the field or expression text; also the class column's name
    std::optional<std::string> key;
    SubtotalSelection subtotal;
    std::optional<dsl::Expr> if_condition;
    std::optional<dsl::Expr> while_condition;
    bool suppress = false;
    bool local = false;
    bool open = false;
    bool append = false;
    bool statistics = false;

    bool operator==(const ClassifyCommand &) const = default;
};

} // namespace analytics::commands::classify_command_planner

namespace analytics::commands {
using classify_command_planner::ClassifyCommand;
}
