#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "analytics/lang/commands/cluster/cluster_command.hpp"
#include "analytics/plan/commands/planner.hpp"
#include "analytics/plan/interrupt.hpp"

namespace analytics::commands::cluster_command_planner {

// Reads the key vectors of the records in scope, clusters them with k-means (the best of the
// restarts) and answers each record with its cluster and its (standardised) keys.
planner::Planned<plan::PlannedCommand> plan(ClusterCommand command, const planner::Context& context);

struct Clustering {
    std::vector<std::uint64_t> assignments; // the 0-based cluster of each point
    double inertia = 0;
};

// One k-means run: k-means++ seeding and Lloyd iterations over `n` points of `points.size() / n`
// coordinates each, stored row after row, driven by a SplitMix64 stream over `state`, which the
// run advances so that the next run continues the stream. The caller guarantees 1 <= k <= n, at
// least k distinct points, finite coordinates and at least one iteration. Asks `interrupt` once per
// seeded centre and per iteration.
planner::Planned<Clustering> kmeans(std::span<const double> points, std::size_t n, std::size_t k,
                                    std::uint64_t max_iterations, std::uint64_t& state,
                                    const plan::Interrupt& interrupt);

// The next number of the SplitMix64 stream over `state`.
std::uint64_t next_random(std::uint64_t& state);

} // namespace analytics::commands::cluster_command_planner
