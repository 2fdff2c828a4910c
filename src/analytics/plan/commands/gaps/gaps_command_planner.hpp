#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "analytics/lang/commands/gaps/gaps_command.hpp"
#include "analytics/plan/commands/planner.hpp"

namespace analytics::commands::gaps_command_planner {

// How a key's values map to whole-number ticks, so that gaps are found with integer arithmetic.
struct Domain {
    std::string tick;      // SQL over the column __value giving a HUGEINT
    std::string type_name; // the key's engine type, upper case
    std::int64_t step = 1; // ticks from one value to the next possible one
    std::uint32_t scale = 0;

    // `tick` over another column than __value.
    std::string tick_of(std::string_view column) const;
    // The key's value, in the key's own type, for the tick that `tick` computes.
    std::string value(std::string_view tick) const;
};

// Types the key of `input`, a SELECT whose column __value holds it: steps of the run describe the
// key and, for real numbers, read the places its values take; `then` receives the domain.
plan::Next domain(const std::string& input, std::function<plan::Next(Domain)> then);

// Missing key values (or, with EVERY, calendar periods without records); GAPDUP1 counts them.
planner::Planned<plan::PlannedCommand> plan(GapsCommand command, const planner::Context& context);

} // namespace analytics::commands::gaps_command_planner
