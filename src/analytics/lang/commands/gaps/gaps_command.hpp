#pragma once
// The syntax tree of GAPS, which its parser builds and its planner reads.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "analytics/lang/commands/clauses.hpp"

namespace analytics::commands {

enum class PeriodUnit : std::uint8_t { Day, Week, Month, Quarter, Year };

// What EVERY lists: each run of missed periods, each missed period, the first miss of each group,
// or one summary row per group.
enum class GapsMode : std::uint8_t { Runs, EachPeriod, FirstMiss, Summary };

struct GapsCommand {
    KeyField key; // name empty; D or DESC marks it descending
    bool missing = false;
    std::optional<std::uint64_t> missing_limit;
    std::int64_t every = 0;
    std::optional<PeriodUnit> unit; // present exactly with EVERY
    std::vector<std::string> by;    // as written
    std::vector<std::string> per;   // as written
    GapsMode mode = GapsMode::Runs;
    bool presort = false;
    Scope scope;
    Output output;

    bool operator==(const GapsCommand&) const = default;
};

} // namespace analytics::commands
