#pragma once
// The syntax tree of CLUSTER, which its parser builds and its planner reads.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "analytics/lang/commands/clauses.hpp"

namespace analytics::commands {

enum class ScalingMode { Standardize, ScaleOnly, Raw };

struct ClusterCommand {
    std::vector<std::string> keys; // as written, at least one
    std::uint64_t k = 0;           // KVALUE
    std::uint64_t iterations = 0;  // ITERATIONS
    std::uint64_t restarts = 0;    // INITIALIZATIONS
    std::optional<std::uint64_t> seed;
    ScalingMode scaling = ScalingMode::Standardize;
    // OTHER: absent for none, ALL for every column, or the names as written.
    std::optional<FieldSelection> other;
    Scope scope;
    Output output; // CLUSTER uses TO and OPEN

    bool operator==(const ClusterCommand&) const = default;
};

} // namespace analytics::commands
