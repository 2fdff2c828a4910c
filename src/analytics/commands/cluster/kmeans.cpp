#include <algorithm>
#include <cmath>
#include <compare>
#include <limits>
#include <thread>

#include "analytics/cancel.hpp"
#include "analytics/commands/cluster/cluster_command_planner.hpp"

namespace analytics::commands::cluster_command_planner {
namespace {

constexpr std::uint64_t unassigned = std::numeric_limits<std::uint64_t>::max();

// Accumulated in coordinate order: the order decides near ties, so it is part of the result.
double distance2(const double *x, const double *c, std::size_t d) {
    double sum = 0;
    for (std::size_t j = 0; j < d; ++j) {
        const double diff = x[j] - c[j];
        sum += diff * diff;
    }
    return sum;
}

// Runs `body(from, to)` over slices of the points, in parallel when there is enough work to pay
// for the threads. Each point's answer depends only on itself and the centres, so the slicing
// never changes a result.
template <class Body> void for_slices(std::size_t n, std::size_t work_per_point, Body body) {
    const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t wanted = std::min<std::size_t>(cores, n * work_per_point / 250000);
    if (wanted <= 1) {
        body(0, n);
        return;
    }
    const std::size_t step = (n + wanted - 1) / wanted;
    std::vector<std::jthread> helpers;
    for (std::size_t from = step; from < n; from += step) {
        helpers.emplace_back([&body, from, to = std::min(n, from + step)] { body(from, to); });
    }
    body(0, std::min(n, step));
}

double uniform(std::uint64_t &state) { return static_cast<double>(next_random(state)) * 0x1p-64; }

// k-means++: the first centre at random, every further one a point drawn with a probability in
// proportion to its squared distance from the nearest centre so far.
planner::Planned<std::vector<double>> seed_centres(const double *x, std::size_t n, std::size_t d,
                                                   std::size_t k, std::uint64_t &state) {
    std::vector<double> centres;
    centres.reserve(k * d);
    const std::size_t first = next_random(state) % n;
    centres.insert(centres.end(), x + first * d, x + (first + 1) * d);
    // Kept up to date centre by centre: a minimum does not depend on the order of its candidates.
    std::vector<double> nearest(n, std::numeric_limits<double>::infinity());
    for (std::size_t have = 1; have < k; ++have) {
        if (auto go_on = cancel::check(); !go_on) {
            return std::unexpected(std::move(go_on.error()));
        }
        const double *latest = centres.data() + (have - 1) * d;
        for_slices(n, d, [&](std::size_t from, std::size_t to) {
            for (std::size_t i = from; i < to; ++i) {
                const double dist = distance2(x + i * d, latest, d);
                if (dist < nearest[i]) {
                    nearest[i] = dist;
                }
            }
        });
        double total = 0;
        bool any = false;
        for (std::size_t i = 0; i < n; ++i) {
            total += nearest[i];
            any = any || nearest[i] > 0;
        }
        double r = uniform(state) * total;
        if (!any) {
            return std::unexpected(analytics::error::CommandError::general(
                "CLUSTER distances underflow at this precision; rescale the input values"));
        }
        std::size_t chosen = n;
        std::size_t last_positive = 0;
        for (std::size_t i = 0; i < n; ++i) {
            if (nearest[i] > 0) {
                last_positive = i;
            }
            r -= nearest[i];
            if (r < 0) {
                chosen = i;
                break;
            }
        }
        if (chosen == n) {
            chosen = last_positive; // rounding left r at or above 0
        }
        centres.insert(centres.end(), x + chosen * d, x + (chosen + 1) * d);
    }
    return centres;
}

} // namespace

std::uint64_t next_random(std::uint64_t &state) {
    state += 0x9E3779B97F4A7C15ULL;
    std::uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

planner::Planned<Clustering> kmeans(const std::vector<double> &points, std::size_t n, std::size_t k,
                                    std::uint64_t max_iterations, std::uint64_t &state) {
    const std::size_t d = points.size() / n;
    const double *x = points.data();
    auto seeded = seed_centres(x, n, d, k, state);
    if (!seeded) {
        return std::unexpected(std::move(seeded.error()));
    }
    std::vector<double> centres = std::move(*seeded);

    std::vector<std::uint64_t> assigned(n, unassigned);
    std::vector<std::uint64_t> before;
    std::vector<double> own(n); // each point's squared distance to the centre it was assigned to
    std::vector<std::uint64_t> counts(k);
    std::vector<double> moved(k * d);
    for (std::uint64_t iteration = 0; iteration < max_iterations; ++iteration) {
        if (auto go_on = cancel::check(); !go_on) {
            return std::unexpected(std::move(go_on.error()));
        }
        before = assigned;
        // A point changes cluster only for a strictly nearer centre, so a tie keeps its cluster.
        for_slices(n, k * d, [&](std::size_t from, std::size_t to) {
            for (std::size_t i = from; i < to; ++i) {
                const double *p = x + i * d;
                std::uint64_t best = assigned[i] == unassigned ? 0 : assigned[i];
                double best_distance = distance2(p, centres.data() + best * d, d);
                for (std::size_t m = 0; m < k; ++m) {
                    const double dist = distance2(p, centres.data() + m * d, d);
                    if (dist < best_distance) {
                        best = m;
                        best_distance = dist;
                    }
                }
                assigned[i] = best;
                own[i] = best_distance;
            }
        });
        std::fill(counts.begin(), counts.end(), 0);
        for (std::size_t i = 0; i < n; ++i) {
            ++counts[assigned[i]];
        }
        // An empty cluster takes the point farthest from its own centre among the clusters that
        // can spare one; the later point wins a tie.
        for (std::size_t m = 0; m < k; ++m) {
            if (counts[m] != 0) {
                continue;
            }
            std::size_t far = n;
            for (std::size_t i = 0; i < n; ++i) {
                if (counts[assigned[i]] >= 2 && (far == n || std::strong_order(own[i], own[far]) >= 0)) {
                    far = i;
                }
            }
            --counts[assigned[far]];
            assigned[far] = m;
            ++counts[m];
        }
        std::fill(moved.begin(), moved.end(), 0.0);
        for (std::size_t i = 0; i < n; ++i) {
            const double count = static_cast<double>(counts[assigned[i]]);
            double *c = moved.data() + assigned[i] * d;
            for (std::size_t j = 0; j < d; ++j) {
                c[j] += x[i * d + j] / count;
            }
        }
        centres.swap(moved);
        if (assigned == before) {
            break;
        }
    }

    double inertia = 0;
    for (std::size_t i = 0; i < n; ++i) {
        inertia += distance2(x + i * d, centres.data() + assigned[i] * d, d);
    }
    return Clustering{std::move(assigned), inertia};
}

} // namespace analytics::commands::cluster_command_planner
