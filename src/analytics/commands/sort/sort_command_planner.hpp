#pragma once

#include <optional>
#include <variant>
#include <vector>

#include "analytics/commands/command_parser.hpp"
#include "analytics/commands/planner.hpp"

namespace analytics::commands {

// The output fields of SORT and EXTRACT.
namespace field_spec {
struct Record {
    bool operator==(const Record &) const = default;
};
struct All {
    bool operator==(const All &) const = default;
};
struct Items {
    std::vector<FieldItem> items;
    bool operator==(const Items &) const = default;
};
} // namespace field_spec
using FieldSpec = std::variant<field_spec::Record, field_spec::All, field_spec::Items>;

} // namespace analytics::commands

namespace analytics::commands::sort_command_planner {

struct SortCommand {
    std::optional<std::uint64_t> first;
    std::optional<std::uint64_t> next;
    Destination destination = destination::Screen{};
    std::optional<std::vector<KeyField>> keys; // absent: every column
    FieldSpec fields = field_spec::All{};
    std::optional<dsl::Expr> if_condition;
    std::optional<dsl::Expr> while_condition;
    bool local = false;
    bool append = false;
    bool open = false;

    bool operator==(const SortCommand &) const = default;
};

// The records of the scope in key order, equal keys in record order.
planner::Planned<planner::LegacyPlan> plan(SortCommand command, const planner::Context &context);

} // namespace analytics::commands::sort_command_planner

namespace analytics::commands {
using sort_command_planner::SortCommand;
}
