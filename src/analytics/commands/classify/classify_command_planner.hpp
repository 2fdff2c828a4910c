#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "analytics/commands/command_parser.hpp"
#include "analytics/commands/planner.hpp"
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

// One row per class of the subject with its count and subtotals; INTERVALS keeps the first classes
// in order of appearance and folds the others into 'OTHER' (or drops them with SUPPRESS); KEY
// classifies every run of equal key values apart.
planner::Planned<planner::LegacyPlan> plan(ClassifyCommand command, const planner::Context &context);

// The input with a run number `__run` that grows wherever the key differs from the record before
// it (NULL equal to NULL).
std::string key_runs(std::string_view base, std::string_view key);

// The SQL of a KEY field or expression, which must be text ("KEY must be a character field").
planner::Planned<std::string> key_sql(std::string_view key, const planner::Context &context);

} // namespace analytics::commands::classify_command_planner

namespace analytics::commands {
using classify_command_planner::ClassifyCommand;
}
