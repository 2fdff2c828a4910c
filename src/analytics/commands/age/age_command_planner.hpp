#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "analytics/commands/command_parser.hpp"
#include "analytics/commands/planner.hpp"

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

// Every record in scope with its age in days and its bucket; with SUBTOTAL one row per bucket (and
// KEY value) with the count and the sums.
planner::Planned<planner::LegacyPlan> plan(AgeCommand command, const planner::Context &context);

// The CASE texts that give a record's bucket label and its sort key from `age_days`.
std::pair<std::string, std::string> bucket_cases(const std::vector<std::int64_t> &bounds);

} // namespace analytics::commands::age_command_planner

namespace analytics::commands {
using age_command_planner::AgeCommand;
}
