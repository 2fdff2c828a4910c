/*
 * Plans CLUSTER in two stages: field names, types and scope are resolved at once, while the
 * clustering itself waits in a step that runs with a connection. That step reads the key vectors,
 * checks them against KVALUE, scales them if asked, keeps the best of several k-means runs and
 * offers the result to the engine. The statement it returns selects the same base query again and
 * fetches each record's cluster by record number. The offered answers travel with the planned
 * command, because its SQL refers to them by token.
 */
#include "analytics/plan/commands/cluster/cluster_command_planner.hpp"

#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <span>
#include <unordered_set>

#include "analytics/plan/commands/analysis_support.hpp"
#include "analytics/plan/commands/cluster/engine_vectors.hpp"
#include "analytics/plan/sqlgen.hpp"
#include "base/names.hpp"
#include "base/text.hpp"

namespace analytics::commands::cluster_command_planner {
namespace {

using analytics::error::CommandError;

using analytics::error::general;

using engine_vectors::Vectors;

// Changes only A to Z and leaves all other bytes alone, so UTF-8 names keep their accented letters
// as they are.
std::string lower_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

// Output names after the names as written, made unique ignoring ASCII case, "cluster" taken.
class UniqueNames {
  public:
    // Returns the quoted name and reserves it. Amount followed by amount gives Amount and
    // amount_2, and a key named Cluster becomes Cluster_2 beside the result column.
    std::string take(const std::string& name) {
        std::string candidate = name;
        for (std::uint64_t n = 2; used_.contains(lower_ascii(candidate)); ++n) {
            candidate = text::format("{}_{}", name, n);
        }
        used_.insert(lower_ascii(candidate));
        return names::quote_ident(candidate);
    }

  private:
    std::unordered_set<std::string> used_{"cluster"};
};

// Whether at least `k` of the vectors differ, bit for bit with -0 taken as 0.
bool has_distinct(std::span<const double> values, std::size_t n, std::size_t d, std::uint64_t k) {
    // The set holds pointers to the first coordinate of each vector, so the length has to come
    // from the functor. Hash and Equal both add 0.0, which turns -0 into 0; if only one did, equal
    // vectors could land in different buckets and count twice.
    struct Hash {
        std::size_t d;
        std::size_t operator()(const double* v) const {
            std::size_t h = 0;
            for (std::size_t j = 0; j < d; ++j) {
                h = h * 1000003u ^ std::hash<std::uint64_t>{}(std::bit_cast<std::uint64_t>(v[j] + 0.0));
            }
            return h;
        }
    };
    struct Equal {
        std::size_t d;
        bool operator()(const double* a, const double* b) const {
            for (std::size_t j = 0; j < d; ++j) {
                if (std::bit_cast<std::uint64_t>(a[j] + 0.0) != std::bit_cast<std::uint64_t>(b[j] + 0.0)) {
                    return false;
                }
            }
            return true;
        }
    };
    std::unordered_set<const double*, Hash, Equal> seen(16, Hash{d}, Equal{d});
    // Stops as soon as k different vectors are found, so in data with many distinct values only a
    // few records are looked at.
    for (std::size_t i = 0; i < n && seen.size() < k; ++i) {
        seen.insert(values.data() + i * d);
    }
    return seen.size() >= k;
}

// Scales each column in place by its sample standard deviation, and centres it on its mean unless
// the mode is ScaleOnly. The column 2, 4, 6 has mean 4, squares 8, variance 8 / 2 = 4 and
// deviation 2, which gives -1, 0, 1, or 1, 2, 3 with ScaleOnly.
void scale(std::span<double> values, std::size_t n, std::size_t d, ScalingMode mode) {
    for (std::size_t j = 0; j < d; ++j) {
        double mean = 0;
        bool constant = true;
        for (std::size_t i = 0; i < n; ++i) {
            // Each value is divided before it is added, so the running sum of large finite values
            // does not overflow.
            mean += values[i * d + j] / static_cast<double>(n);
            constant = constant && values[i * d + j] == values[j];
        }
        // Summed in parts, the mean of equal values can miss them by a rounding step, which would
        // turn a constant key into a constant of about 0.9 instead of 0.
        if (constant) {
            mean = values[j];
        }
        double squares = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const double deviation = values[i * d + j] - mean;
            squares += deviation * deviation;
        }
        // A single record has no n - 1 to divide by, and a constant column has variance 0; both
        // cases end with a divisor of 1 instead of a division by zero.
        const double variance = squares / (n > 1 ? static_cast<double>(n - 1) : 1.0);
        const double sd = variance == 0 ? 1.0 : std::sqrt(variance);
        // The mean is dropped only now, since the deviation above had to be measured around it.
        if (mode == ScalingMode::ScaleOnly) {
            mean = 0;
        }
        for (std::size_t i = 0; i < n; ++i) {
            values[i * d + j] = (values[i * d + j] - mean) / sd;
        }
    }
}

// A clock set before the epoch gives 0 rather than a negative count wrapped to a huge number.
std::uint64_t clock_seed() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
    return ns > 0 ? static_cast<std::uint64_t>(ns) : 0;
}

} // namespace

planner::Planned<plan::PlannedCommand> plan(ClusterCommand command, const planner::Context& context) {
    // No destination at all is accepted as well; only one that is neither the screen nor a table
    // is refused.
    if (const auto& to = command.output.to; to && !std::holds_alternative<destination::Screen>(*to) &&
                                            !std::holds_alternative<destination::Table>(*to)) {
        return general("CLUSTER requires a table destination");
    }
    std::vector<std::string> keys;
    for (const auto& name : command.keys) {
        auto key = TRY(context.field(name));
        bool numeric = false;
        for (const auto& column : context.columns) {
            // The type is looked up under the name as written, because key holds the form that
            // goes into the SQL.
            if (names::equal_ignore_ascii_case(column.name, name)) {
                numeric = binder::Ty::from_sql_type(column.sql_type) == binder::Ty::Number;
                break;
            }
        }
        if (!numeric) {
            return general(text::format("CLUSTER requires numeric fields: {}", name));
        }
        keys.push_back(std::move(key));
    }
    auto base = TRY(context.base(command.scope));
    const std::string rn = context.work.rn();
    // The OTHER fields as written and as quoted; one that is not there is reported once the records
    // have been clustered, as the clustering's own refusals come first.
    auto others = [&]() -> planner::Planned<std::vector<std::pair<std::string, std::string>>> {
        std::vector<std::pair<std::string, std::string>> out;
        if (!command.other) {
            return out;
        }
        auto names = TRY(context.fields(*command.other));
        for (auto& name : names) {
            auto field = TRY(context.field(name));
            out.emplace_back(std::move(name), std::move(field));
        }
        return out;
    }();
    // The records are read, clustered and offered to the statement in the run.
    return plan::after(
        "CLUSTER",
        plan::step::Work{
            "cluster the records' key vectors",
            [command, keys, rn, others, work = context.work,
             base = std::move(base)](db::Connection& conn, const plan::Interrupt& interrupt) -> plan::Next {
                // The base plan is rendered here for reading and used again in the final
                // statement, so both must yield the same records under the same record numbers.
                auto vectors =
                    TRY(engine_vectors::read(conn, interrupt, sqlgen::to_sql(base, work), rn, keys));
                const std::size_t n = vectors.records.size();
                const std::size_t d = keys.size();
                // These two checks establish what kmeans requires, k points and k distinct ones.
                // They look at the keys as read, before any scaling.
                if (n < command.k) {
                    return general("KVALUE exceeds the number of selected records");
                }
                if (!has_distinct(vectors.values, n, d, command.k)) {
                    return general("KVALUE exceeds the number of distinct key vectors");
                }
                if (command.scaling != ScalingMode::Raw) {
                    scale(vectors.values, n, d, command.scaling);
                }
                double largest = 0;
                for (const double value : vectors.values) {
                    largest = std::max(largest, std::abs(value));
                }
                // Two values of size up to L differ by at most 2L, so a sum of squared differences
                // over all n * d coordinates is at most 4 * n * d * L * L. The factor 8 keeps that
                // at half the largest double. For 1000 records and 2 keys the limit is about
                // 1e152.
                const double limit = std::sqrt(std::numeric_limits<double>::max() /
                                               (static_cast<double>(n) * static_cast<double>(d) * 8));
                if (!std::isfinite(largest) || largest > limit) {
                    return general("CLUSTER values exceed the supported numerical range");
                }

                // One state serves all restarts, so each run draws different numbers, while a
                // given SEED starts the whole sequence from the same point.
                std::uint64_t state = command.seed ? *command.seed : clock_seed();
                std::optional<Clustering> best;
                for (std::uint64_t restart = 0; restart < command.restarts; ++restart) {
                    auto run =
                        TRY(kmeans(vectors.values, n, command.k, command.iterations, state, interrupt));
                    // The first run must have a finite inertia to be taken, which also rules out
                    // NaN, as it compares false. Later runs must be strictly better, so on a tie
                    // the earlier one stays.
                    if (best ? run.inertia < best->inertia
                             : run.inertia < std::numeric_limits<double>::infinity()) {
                        best = std::move(run);
                    }
                }
                if (!best) {
                    return general("CLUSTER failed to find finite centroids");
                }
                std::vector<std::int32_t> clusters(n);
                // Clusters are numbered from 0 in the run and from 1 in the output.
                for (std::size_t i = 0; i < n; ++i) {
                    clusters[i] = static_cast<std::int32_t>(best->assignments[i] + 1);
                }
                auto answers =
                    TRY(engine_vectors::Answers::offer(conn, std::move(vectors), std::move(clusters)));

                const std::string record = "t." + rn;
                UniqueNames unique;
                std::string items =
                    text::format("{} AS {},{} AS Cluster", record, rn, answers->cluster_sql(record));
                for (std::size_t j = 0; j < d; ++j) {
                    // Scaled keys exist only in the offered answers; raw keys are selected from
                    // the table itself and so keep their stored type.
                    const std::string source =
                        command.scaling != ScalingMode::Raw ? answers->key_sql(record, j) : "t." + keys[j];
                    items += text::format(",{} AS {}", source, unique.take(command.keys[j]));
                }
                auto other_fields = TRY(others);
                for (const auto& [name, field] : other_fields) {
                    items += text::format(",t.{} AS {}", field, unique.take(name));
                }
                // The engine keeps the order in which a table's rows are stored (record order)
                // through a scan, a filter and a projection; only a scope that sorts or windows the
                // rows needs the order restored. Sorting every output row again would be a large
                // share of the command's time.
                const bool scanned_in_order =
                    !command.scope.first() && !command.scope.next() && !command.scope.while_condition();
                plan::LogicalPlan clustered =
                    scanned_in_order ? plan::select("SELECT {} FROM ({}) t", items, base)
                                     : plan::select("SELECT {} FROM ({}) t ORDER BY {}", items, base, record);
                auto planned = analysis_support::analysis_table(
                    "CLUSTER", std::move(clustered), command.output.to, false, command.output.open);
                if (planned) {
                    // Both forms of the statement deliver the rows in record order.
                    std::get<plan::output::Table>(planned->output).in_order = true;
                    // The SQL calls functions that look up the answers by token, so they must live
                    // until the statement has run.
                    planned->held = std::move(answers);
                }
                return planned;
            }});
}

} // namespace analytics::commands::cluster_command_planner
