#include <algorithm>
#include <atomic>
#include <cmath>
#include <compare>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <mutex>
#include <thread>

#include "analytics/plan/commands/cluster/cluster_command_planner.hpp"
#include "base/fresh_array.hpp"

namespace analytics::commands::cluster_command_planner {
namespace {

constexpr std::uint64_t unassigned = std::numeric_limits<std::uint64_t>::max();

// Points per part of a pass: parts are handed to the threads one at a time, so a slow thread takes
// fewer of them.
constexpr std::size_t part_points = 4096;

// A few threads kept for the whole run. A run makes a few passes over the points per iteration,
// each too short to pay for starting threads of its own.
class Workers {
  public:
    explicit Workers(std::size_t count) {
        for (std::size_t t = 1; t < count; ++t) {
            threads_.emplace_back([this] { serve(); });
        }
    }
    ~Workers() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
    }
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;

    // Calls `body(part)` once for every part in [0, parts), on every thread, and returns when all
    // are done. Each part's answer must not depend on which thread ran it.
    template <class Body> void each(std::size_t parts, const Body& body) {
        if (threads_.empty() || parts <= 1) {
            for (std::size_t part = 0; part < parts; ++part) {
                body(part);
            }
            return;
        }
        {
            std::lock_guard lock(mutex_);
            call_ = [](const void* body, std::size_t part) { (*static_cast<const Body*>(body))(part); };
            body_ = &body;
            parts_ = parts;
            next_.store(0);
            busy_ = threads_.size();
            ++generation_;
        }
        wake_.notify_all();
        work();
        std::unique_lock lock(mutex_);
        done_.wait(lock, [&] { return busy_ == 0; });
    }

  private:
    void work() {
        for (std::size_t part = next_.fetch_add(1); part < parts_; part = next_.fetch_add(1)) {
            call_(body_, part);
        }
    }

    void serve() {
        std::uint64_t seen = 0;
        std::unique_lock lock(mutex_);
        while (true) {
            wake_.wait(lock, [&] { return stop_ || generation_ != seen; });
            if (stop_) {
                return;
            }
            seen = generation_;
            lock.unlock();
            work();
            lock.lock();
            if (--busy_ == 0) {
                done_.notify_one();
            }
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    void (*call_)(const void*, std::size_t) = nullptr;
    const void* body_ = nullptr;
    std::size_t parts_ = 0;
    std::atomic<std::size_t> next_{0};
    std::size_t busy_ = 0;
    std::uint64_t generation_ = 0;
    bool stop_ = false;
    std::vector<std::jthread> threads_;
};

// The points a coordinate after another (column j of point i at j * n + i), so that one
// instruction works on several points; each point's squared distance is still accumulated in
// coordinate order, so it is the same number as one point at a time gives.
struct Columns {
    const double* x;
    std::size_t n;
    std::size_t d;
};

using Lanes = double __attribute__((vector_size(32)));
using LaneMask = std::int64_t __attribute__((vector_size(32)));
constexpr std::size_t lanes = 4;

// Results go out through references: a 32-byte vector returned by value would change the calling
// convention between the function's variants.
[[gnu::always_inline]] inline void load(Lanes& out, const double* at) { std::memcpy(&out, at, sizeof out); }

// Accumulated in coordinate order: the order decides near ties, so it is part of the result.
double distance2(const Columns& p, std::size_t i, const double* c) {
    double sum = 0;
    for (std::size_t j = 0; j < p.d; ++j) {
        const double diff = p.x[j * p.n + i] - c[j];
        sum += diff * diff;
    }
    return sum;
}

[[gnu::always_inline]] inline void distance2(Lanes& sum, const Columns& p, std::size_t i, const double* c) {
    sum = Lanes{0, 0, 0, 0};
    for (std::size_t j = 0; j < p.d; ++j) {
        Lanes x;
        load(x, p.x + j * p.n + i);
        const Lanes diff = x - c[j];
        sum += diff * diff;
    }
}

// What one part of the assignment pass found.
struct PartTally {
    std::vector<std::uint64_t> counts;
    std::uint64_t changed = 0;
};

// Assigns the points [from, to) to their nearest centres: a point moves only to a strictly nearer
// centre than its own (the lowest-numbered of equally near ones), so a tie keeps its cluster, and an
// unassigned point starts at cluster 0. The clusters go from `before_labels` to `labels`.
[[gnu::target_clones("avx2", "default")]] void assign(const Columns& p, const double* centres, std::size_t k,
                                                      const std::uint64_t* before_labels,
                                                      std::uint64_t* labels, double* own, std::size_t from,
                                                      std::size_t to, PartTally& tally) {
    const std::size_t d = p.d;
    // Counted here and handed over at the end: the parts' tallies lie side by side, and threads
    // writing next to each other point by point would slow each other down.
    std::vector<std::uint64_t> counts(k);
    std::vector<double> near(k * lanes);
    std::uint64_t changed = 0;
    auto settle = [&](std::size_t i, double least, std::uint64_t first, double at_own) {
        const std::uint64_t before = before_labels[i];
        const std::uint64_t label = at_own == least ? (before == unassigned ? 0 : before) : first;
        labels[i] = label;
        own[i] = least;
        ++counts[label];
        changed += label != before ? 1 : 0;
    };
    std::size_t i = from;
    for (; i + lanes <= to; i += lanes) {
        Lanes least;
        distance2(least, p, i, centres);
        LaneMask first = {0, 0, 0, 0};
        std::memcpy(near.data(), &least, sizeof least);
        for (std::size_t m = 1; m < k; ++m) {
            Lanes dist;
            distance2(dist, p, i, centres + m * d);
            std::memcpy(near.data() + m * lanes, &dist, sizeof dist);
            const LaneMask nearer = dist < least;
            least = nearer ? dist : least;
            first = nearer ? static_cast<std::int64_t>(m) : first;
        }
        for (std::size_t lane = 0; lane < lanes; ++lane) {
            const std::uint64_t before = before_labels[i + lane];
            const std::uint64_t start = before == unassigned ? 0 : before;
            settle(i + lane, least[lane], static_cast<std::uint64_t>(first[lane]),
                   near[start * lanes + lane]);
        }
    }
    for (; i < to; ++i) {
        double least = distance2(p, i, centres);
        std::uint64_t first = 0;
        for (std::size_t m = 1; m < k; ++m) {
            const double dist = distance2(p, i, centres + m * d);
            if (dist < least) {
                least = dist;
                first = m;
            }
        }
        const std::uint64_t start = before_labels[i] == unassigned ? 0 : before_labels[i];
        settle(i, least, first, distance2(p, i, centres + start * d));
    }
    tally.counts = std::move(counts);
    tally.changed = changed;
}

// nearest[i] becomes the smaller of itself and point i's squared distance to `centre`.
[[gnu::target_clones("avx2", "default")]] void approach(const Columns& p, const double* centre,
                                                        double* nearest, std::size_t from, std::size_t to) {
    std::size_t i = from;
    for (; i + lanes <= to; i += lanes) {
        Lanes dist;
        distance2(dist, p, i, centre);
        Lanes was;
        load(was, nearest + i);
        // A NaN distance never replaces the current minimum.
        const Lanes now = dist < was ? dist : was;
        std::memcpy(nearest + i, &now, sizeof now);
    }
    for (; i < to; ++i) {
        const double dist = distance2(p, i, centre);
        if (dist < nearest[i]) {
            nearest[i] = dist;
        }
    }
}

// Coordinate j of the new centres: each point's coordinate divided by its cluster's count, added to
// its cluster's centre in point order. The divisions of neighbouring points go together; the
// additions stay one at a time, in order.
[[gnu::target_clones("avx2", "default")]] void move_centres(const Columns& p, std::size_t j,
                                                            const std::uint64_t* labels, const double* counts,
                                                            std::size_t k, double* centres) {
    const std::size_t d = p.d;
    const double* x = p.x + j * p.n;
    // Added apart from the centres, which the other coordinates' threads write next to.
    std::vector<double> sums(k);
    std::size_t i = 0;
    for (; i + lanes <= p.n; i += lanes) {
        const std::uint64_t* a = labels + i;
        Lanes share;
        load(share, x + i);
        share /= Lanes{counts[a[0]], counts[a[1]], counts[a[2]], counts[a[3]]};
        sums[a[0]] += share[0];
        sums[a[1]] += share[1];
        sums[a[2]] += share[2];
        sums[a[3]] += share[3];
    }
    for (; i < p.n; ++i) {
        sums[labels[i]] += x[i] / counts[labels[i]];
    }
    for (std::size_t m = 0; m < k; ++m) {
        centres[m * d + j] = sums[m];
    }
}

// The run's arrays of one value per point. Fresh memory of their own: touching megabytes a small
// page at a time would cost more than several iterations.
template <class T> base::FreshArray<T> filled(std::size_t n, T value) {
    auto array = base::FreshArray<T>::of(n);
    std::fill(array.begin(), array.end(), value);
    return array;
}

double uniform(std::uint64_t& state) { return static_cast<double>(next_random(state)) * 0x1p-64; }

std::size_t parts_of(std::size_t n) { return (n + part_points - 1) / part_points; }

// k-means++: the first centre at random, every further one a point drawn with a probability in
// proportion to its squared distance from the nearest centre so far.
planner::Planned<std::vector<double>> seed_centres(const Columns& p, const double* rows, std::size_t k,
                                                   std::uint64_t& state, Workers& workers,
                                                   const plan::Interrupt& interrupt) {
    const std::size_t n = p.n;
    const std::size_t d = p.d;
    std::vector<double> centres;
    centres.reserve(k * d);
    const std::size_t first = next_random(state) % n;
    centres.insert(centres.end(), rows + first * d, rows + (first + 1) * d);
    // Kept up to date centre by centre: a minimum does not depend on the order of its candidates.
    auto nearest = filled(n, std::numeric_limits<double>::infinity());
    for (std::size_t have = 1; have < k; ++have) {
        TRY(interrupt.check());
        const double* latest = centres.data() + (have - 1) * d;
        workers.each(parts_of(n), [&](std::size_t part) {
            approach(p, latest, nearest.data(), part * part_points, std::min(n, (part + 1) * part_points));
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
        centres.insert(centres.end(), rows + chosen * d, rows + (chosen + 1) * d);
    }
    return centres;
}

// Threads worth starting for passes of `work` distance terms each.
std::size_t threads_for(std::size_t work) {
    const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    return std::clamp<std::size_t>(work / 250000, 1, cores);
}

} // namespace

std::uint64_t next_random(std::uint64_t& state) {
    state += 0x9E3779B97F4A7C15ULL;
    std::uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

planner::Planned<Clustering> kmeans(std::span<const double> points, std::size_t n, std::size_t k,
                                    std::uint64_t max_iterations, std::uint64_t& state,
                                    const plan::Interrupt& interrupt) {
    const std::size_t d = points.size() / n;
    const double* rows = points.data();
    auto columns = base::FreshArray<double>::of(n * d);
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < d; ++j) {
            columns[j * n + i] = rows[i * d + j];
        }
    }
    const Columns p{columns.data(), n, d};
    Workers workers(threads_for(n * k * d));
    auto seeded = TRY(seed_centres(p, rows, k, state, workers, interrupt));
    std::vector<double> centres = std::move(seeded);

    const std::size_t parts = parts_of(n);
    auto assigned = filled(n, unassigned);
    auto before = filled(n, unassigned);
    auto own = filled(n, 0.0); // each point's squared distance to the centre it was assigned to
    std::vector<PartTally> tallies(parts, PartTally{std::vector<std::uint64_t>(k), 0});
    std::vector<std::uint64_t> counts(k);
    std::vector<double> shares(k); // the counts as reals
    std::vector<double> moved(k * d);
    for (std::uint64_t iteration = 0; iteration < max_iterations; ++iteration) {
        TRY(interrupt.check());
        std::swap(before, assigned);
        workers.each(parts, [&](std::size_t part) {
            assign(p, centres.data(), k, before.data(), assigned.data(), own.data(), part * part_points,
                   std::min(n, (part + 1) * part_points), tallies[part]);
        });
        std::fill(counts.begin(), counts.end(), 0);
        std::uint64_t changed = 0;
        for (const auto& tally : tallies) {
            for (std::size_t m = 0; m < k; ++m) {
                counts[m] += tally.counts[m];
            }
            changed += tally.changed;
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
            --tallies[far / part_points].counts[assigned[far]];
            changed -= assigned[far] != before[far] ? 1 : 0;
            assigned[far] = m;
            changed += assigned[far] != before[far] ? 1 : 0;
            ++counts[m];
            ++tallies[far / part_points].counts[m];
        }
        for (std::size_t m = 0; m < k; ++m) {
            shares[m] = static_cast<double>(counts[m]);
        }
        workers.each(
            d, [&](std::size_t j) { move_centres(p, j, assigned.data(), shares.data(), k, moved.data()); });
        centres.swap(moved);
        if (changed == 0) {
            break;
        }
    }

    workers.each(parts, [&](std::size_t part) {
        for (std::size_t i = part * part_points, end = std::min(n, i + part_points); i < end; ++i) {
            own[i] = distance2(p, i, centres.data() + assigned[i] * d);
        }
    });
    double inertia = 0;
    for (std::size_t i = 0; i < n; ++i) {
        inertia += own[i];
    }
    return Clustering{std::vector<std::uint64_t>(assigned.begin(), assigned.end()), inertia};
}

} // namespace analytics::commands::cluster_command_planner
