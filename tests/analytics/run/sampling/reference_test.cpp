// SAMPLE and CLUSTER against references computed outside the back end: the sample selections with
// numpy's cumulative sums and sorted searches, k-means with scikit-learn's Lloyd iterations started
// from the k-means++ centres re-implemented in python. Both references read the engine's hash
// values or the points and nothing of the planners' SQL.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "analytics/plan/commands/cluster/cluster_command_planner.hpp"
#include "analytics/run/cancel.hpp"
#include "analytics/run/executor.hpp"
#include "analytics/run/session.hpp"
#include "db/database.hpp"
#include "store/query.hpp"
#include "support/temp_dir.hpp"

namespace {

using analytics::commands::cluster_command_planner::kmeans;
using nlohmann::json;
using testing_support::TempDir;

// Debian's python, which carries numpy and scikit-learn (scripts/bootstrap installs them).
constexpr const char* python = "/usr/bin/python3";

// Runs the named python script on `input` and returns the JSON it writes. The script gets the
// input and output paths as arguments, both named after the script. On failure the result is a
// null json, whose size is 0, so callers that assert the size stop there.
json reference(const TempDir& dir, const std::string& script, const json& input) {
    const auto in = dir / (script + ".in.json");
    const auto out = dir / (script + ".out.json");
    testing_support::write_file(in, input.dump());
    const std::string command = std::string(python) + " " + TESSRA_FIXTURES + "/reference/" + script +
                                ".py " + in.string() + " " + out.string();
    // Waits for the script to end, so the output file is complete before it is read; a status
    // other than 0 counts as failure and the file is left alone.
    const int status = std::system(command.c_str());
    EXPECT_EQ(status, 0) << command;
    return status == 0 ? json::parse(testing_support::read_file(out)) : json();
}

class Folder : public ::testing::Test {
  protected:
    // The database path doubles as the key under which run_command finds the session state.
    void SetUp() override {
        std::filesystem::create_directories(dir_ / "databases");
        key_ = (dir_ / "databases" / "f.duckdb").string();
        auto opened = db::Database::open(key_);
        ASSERT_TRUE(opened) << opened.error().message;
        // The fixture holds on to the database for as long as the connection is used; conn_ is
        // declared later and so destroyed first.
        database_ = *opened;
        auto connected = database_->connect();
        ASSERT_TRUE(connected);
        conn_ = std::move(*connected);
    }

    // A failed assertion returns from this helper but not from the test that called it, so the
    // test goes on with the statement missing.
    void exec(const std::string& sql) {
        auto done = conn_.execute(sql);
        ASSERT_TRUE(done) << sql << ": " << done.error().message;
    }

    // Runs the command on `table` and answers its result's rows, every cell as text.
    std::vector<std::vector<std::string>> run(const std::string& table, const std::string& text,
                                              const std::string& columns = "*") {
        // The session state and key are passed on each call, so successive commands of a test
        // belong to one session.
        auto reply = analytics::executor::run_command(conn_, state_, key_, table, text, 0);
        EXPECT_TRUE(reply) << text << ": " << (reply ? "" : reply.error().to_string());
        std::vector<std::vector<std::string>> rows;
        // Without a reply there is no outcome to read; the empty rows then fail the caller's size
        // or content checks.
        if (!reply) {
            return rows;
        }
        // Throws if the command answered with something other than a table, so this helper suits
        // table commands only.
        const auto& outcome = std::get<analytics::executor::TableOutcome>(reply->outcome);
        // Read as the grid reads a result: its columns first, then its rows.
        EXPECT_TRUE(::query::columns(conn_, outcome.table));
        // There is no ORDER BY, on purpose: the rows come in the order the result stores them, and
        // the callers compare that order.
        auto result = conn_.query("SELECT " + columns + " FROM " + TableRef::parse(outcome.table).sql());
        EXPECT_TRUE(result);
        // The check of `result` keeps a failed query, already recorded above, from being
        // dereferenced.
        for (std::uint64_t r = 0; result && r < result->row_count(); ++r) {
            std::vector<std::string> row;
            for (std::uint64_t c = 0; c < result->column_count(); ++c) {
                row.push_back(result->text(c, r).value_or("NULL"));
            }
            rows.push_back(std::move(row));
        }
        return rows;
    }

    // Returns the engine's hash(i, seed) for i from 0 to count - 1, so that the reference draws
    // from the same random values. ORDER BY range ties position i to hash i, and the cast to text
    // carries all 64 bits to stoull.
    std::vector<std::uint64_t> hashes(const std::string& seed, std::uint64_t count) {
        std::vector<std::uint64_t> out;
        auto result = conn_.query("SELECT CAST(hash(range," + seed + ") AS VARCHAR) FROM range(" +
                                  std::to_string(count) + ") ORDER BY range");
        EXPECT_TRUE(result);
        for (std::uint64_t r = 0; result && r < result->row_count(); ++r) {
            out.push_back(std::stoull(*result->text(0, r)));
        }
        return out;
    }

    TempDir dir_;
    std::string key_;
    std::shared_ptr<db::Database> database_;
    db::Connection conn_;
    analytics::AnalyticsState state_;
};

// Record 5 is NULL and record 7 is 0. Record 1200 reaches the large amount because 1200 % 37 is 16
// and 1200 % 41 is 11, so neither earlier branch takes it. The other amounts lie between -600 and
// 1399, negatives included.
TEST_F(Folder, SampleSelectionsMatchCumulativeSumsAndSortedSearches) {
    // Whole amounts keep every running total exact, so the reference's sums equal the engine's;
    // NULLs and zeros sit outside the population or own no units, and record 1,200 holds about a
    // third of the value.
    exec(
        "CREATE TABLE m AS SELECT range AS Id, CASE WHEN range % 37 = 5 THEN NULL WHEN range % 41 = 7 THEN 0 "
        "WHEN range = 1200 THEN 1500000 ELSE CAST(hash(range, 3) % 2000 AS BIGINT) - 600 END::DECIMAL(18,2) "
        "AS Amount FROM range(3000)");
    std::vector<json> amounts;
    for (const auto& row : run("m", "EXTRACT FIELDS Amount", "Amount")) {
        // NULL stays in the list as null, so that position i is still record i for the reference.
        amounts.push_back(row[0] == "NULL" ? json(nullptr) : json(std::stod(row[0])));
    }
    ASSERT_EQ(amounts.size(), 3000u);

    // The same sample said twice: `text` for the engine and `form` for the script. A changed
    // number has to be changed in both.
    struct Case {
        const char* text;
        json form;
    };
    const std::vector<Case> cases = {
        {"SAMPLE ON RECORD INTERVAL 7 RECORD", {{"form", "record_interval"}, {"interval", 7}}},
        {"SAMPLE ON RECORD INTERVAL 250 FIXED 9 RECORD",
         {{"form", "record_interval"}, {"interval", 250}, {"fixed", 9}}},
        {"SAMPLE ON RECORD CELL INTERVAL 64 RANDOM 11 RECORD",
         {{"form", "record_cell"}, {"interval", 64}, {"seed", 11}}},
        {"SAMPLE ON RECORD NUMBER 40 RANDOM 12 RECORD",
         {{"form", "record_number"}, {"number", 40}, {"seed", 12}}},
        {"SAMPLE ON RECORD NUMBER 40 RANDOM 12 ORDER RECORD",
         {{"form", "record_number"}, {"number", 40}, {"seed", 12}, {"order", true}}},
        {"SAMPLE ON Amount INTERVAL 25000 FIXED 1234 RECORD",
         {{"form", "money_interval"}, {"interval", 25000}, {"fixed", 1234}}},
        {"SAMPLE ON Amount INTERVAL 25000 FIXED 0 CUTOFF 1000 RECORD",
         {{"form", "money_interval"}, {"interval", 25000}, {"fixed", 0}, {"cutoff", 1000}}},
        {"SAMPLE ON Amount CELL INTERVAL 20000 RANDOM 13 RECORD",
         {{"form", "money_cell"}, {"interval", 20000}, {"seed", 13}}},
        {"SAMPLE ON Amount CELL INTERVAL 750 CUTOFF 100000000 RANDOM 14 RECORD",
         {{"form", "money_cell"}, {"interval", 750}, {"cutoff", 100000000}, {"seed", 14}}},
        {"SAMPLE ON Amount NUMBER 60 RANDOM 15 RECORD",
         {{"form", "money_number"}, {"number", 60}, {"seed", 15}}},
        {"SAMPLE ON Amount NUMBER 60 RANDOM 15 NOREPLACEMENT ORDER FIELDS Id",
         {{"form", "money_number"}, {"number", 60}, {"seed", 15}, {"noreplacement", true}, {"order", true}}},
        {"SAMPLE ON Amount NUMBER 30 POPULATION 5000000 RANDOM 16 RECORD",
         {{"form", "money_number"}, {"number", 30}, {"population", 5000000}, {"seed", 16}}},
    };
    json input = {{"amounts", amounts}, {"cases", json::array()}, {"hashes", json::object()}};
    for (const auto& c : cases) {
        input["cases"].push_back(c.form);
        // The interval cases with a fixed start, or none given, have no seed and need no hashes.
        // Cases that share a seed share one entry.
        if (c.form.contains("seed")) {
            const std::string seed = std::to_string(c.form["seed"].get<int>());
            input["hashes"][seed] = hashes(seed, 12000);
        }
    }
    const json expected = reference(dir_, "sample_reference", input);
    // Stops if the script failed, and makes sure that answer i belongs to case i in the loop
    // below.
    ASSERT_EQ(expected.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        std::vector<std::uint64_t> got;
        for (const auto& row : run("m", cases[i].text, "Id")) {
            got.push_back(std::stoull(row[0]));
        }
        // Id equals the record's position counted from 0, so the script's positions can be
        // compared directly. The vectors must agree in order too, which is what tests the ORDER
        // cases.
        EXPECT_EQ(got, expected[i].get<std::vector<std::uint64_t>>()) << cases[i].text;
        // Guards against an agreement in which both sides selected nothing.
        EXPECT_FALSE(got.empty()) << cases[i].text;
    }
}

TEST_F(Folder, MonetaryDrawsOnRealAmountsMatchSequentialRunningTotals) {
    // Thirds of cents are not exact in binary, so each running total depends on the order of the
    // additions: record order, one after another, as numpy's cumulative sum adds them. An IF keeps
    // the records from streaming contiguously.
    exec(
        "CREATE TABLE r AS SELECT range AS Id, CASE WHEN range % 37 = 5 THEN NULL WHEN range % 41 = 7 THEN 0 "
        "WHEN range = 1200 THEN 1500000 / 3 ELSE (CAST(hash(range, 3) % 200000 AS BIGINT) - 60000) / 300.0 "
        "END::DOUBLE AS Amount FROM range(30000)");
    // The random amounts run from -200 to about 466.7, so the IF removes those up to -150 and
    // leaves gaps between the records that remain.
    for (const char* scope : {"", " IF Amount > -150"}) {
        std::vector<json> amounts;
        for (const auto& row : run("r", std::string("EXTRACT FIELDS Amount") + scope, "Amount")) {
            // The reference adds these parsed values, so the text of each amount has to read back
            // to the very same double; a lost last digit could shift a running total.
            amounts.push_back(row[0] == "NULL" ? json(nullptr) : json(std::stod(row[0])));
        }
        const std::vector<std::pair<std::string, json>> cases = {
            {"SAMPLE ON Amount NUMBER 500 RANDOM 15 RECORD",
             {{"form", "money_number"}, {"number", 500}, {"seed", 15}}},
            {"SAMPLE ON Amount NUMBER 500 RANDOM 15 NOREPLACEMENT ORDER FIELDS Id",
             {{"form", "money_number"},
              {"number", 500},
              {"seed", 15},
              {"noreplacement", true},
              {"order", true}}},
            {"SAMPLE ON Amount NUMBER 300 POPULATION 5000000 RANDOM 16 RECORD",
             {{"form", "money_number"}, {"number", 300}, {"population", 5000000}, {"seed", 16}}},
        };
        json input = {{"amounts", amounts}, {"cases", json::array()}, {"hashes", json::object()}};
        for (const auto& [text, form] : cases) {
            input["cases"].push_back(form);
            const std::string seed = std::to_string(form["seed"].get<int>());
            // 600 hashes cover the largest draw of 500.
            input["hashes"][seed] = hashes(seed, 600);
        }
        const json expected = reference(dir_, "sample_reference", input);
        ASSERT_EQ(expected.size(), cases.size());
        std::vector<std::uint64_t> ids;
        // The script sees only the amounts in scope and answers with positions among them. This
        // list turns a position back into an Id: if record 0 were out of scope, position 0 would
        // mean Id 1.
        for (const auto& row : run("r", std::string("EXTRACT FIELDS Id") + scope, "Id")) {
            ids.push_back(std::stoull(row[0]));
        }
        for (std::size_t i = 0; i < cases.size(); ++i) {
            std::vector<std::uint64_t> got;
            for (const auto& row : run("r", cases[i].first + scope, "Id")) {
                got.push_back(std::stoull(row[0]));
            }
            std::vector<std::uint64_t> want;
            for (const auto& position : expected[i]) {
                // at() throws on a position past the end, so a wrong answer from the script cannot
                // read outside the list.
                want.push_back(ids.at(position.get<std::size_t>()));
            }
            EXPECT_EQ(got, want) << cases[i].first << scope;
            // Fewer distinct records than draws are normal, since a large record can be hit
            // several times; more than 100 shows the comparison had substance.
            EXPECT_GT(got.size(), 100u) << cases[i].first << scope;
        }
    }
}

// Three loose blobs in four dimensions, so that iterations move points between clusters.
std::vector<double> blobs(std::size_t n, std::size_t d) {
    std::vector<double> points;
    // A fixed start makes each call with the same sizes return the same points.
    std::uint64_t state = 99;
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < d; ++j) {
            // Dropping 11 bits leaves 53, as many as a double holds exactly, and the factor 2^-53
            // brings them into the range from 0 up to but not including 1.
            const double noise =
                static_cast<double>(analytics::commands::cluster_command_planner::next_random(state) >> 11) *
                0x1p-53;
            // Point i belongs to blob i % 3. For i = 2 and j = 3 the base is 2 * 4 * 1.5 = 12, so
            // the value lies between 12 and 15. In column 0 the bases are 0, 1.5 and 3, so the
            // blobs overlap there.
            points.push_back(static_cast<double>((i % 3) * (j + 1)) * 1.5 + noise * 3);
        }
    }
    return points;
}

TEST(KMeans, MatchesScikitLearnFromTheSameSeeding) {
    TempDir dir;
    const std::size_t n = 600;
    const std::size_t d = 4;
    const std::vector<double> points = blobs(n, d);
    json rows = json::array();
    // The points are one flat list, row after row; point i takes the d values from i * d on.
    for (std::size_t i = 0; i < n; ++i) {
        rows.push_back(std::vector<double>(points.begin() + i * d, points.begin() + (i + 1) * d));
    }
    struct Run {
        std::uint64_t seed;
        std::size_t k;
    };
    const std::vector<Run> runs = {{1, 2}, {1, 3}, {42, 3}, {42, 7}, {9007199254740991ull, 5}, {0, 12}};
    json jobs = json::array();
    for (const auto& run : runs) {
        jobs.push_back({{"points", rows}, {"k", run.k}, {"iterations", 300}, {"seed", run.seed}});
    }
    const json theirs = reference(dir, "kmeans_reference", jobs);
    ASSERT_EQ(theirs.size(), runs.size());
    for (std::size_t r = 0; r < runs.size(); ++r) {
        // kmeans advances the state it is given, so each run starts from its own copy of the seed.
        std::uint64_t state = runs[r].seed;
        auto ours = kmeans(points, n, runs[r].k, 300, state, analytics::cancel::interrupt());
        ASSERT_TRUE(ours) << ours.error().message;
        // Labels are compared as numbers, not just as groupings, so the centres must have been
        // seeded in the same order on both sides.
        EXPECT_EQ(ours->assignments, theirs[r]["labels"].get<std::vector<std::uint64_t>>())
            << "seed " << runs[r].seed << " k " << runs[r].k;
        // The tolerance is relative, one part in 10^9, because the two sides may round their sums
        // differently.
        EXPECT_NEAR(ours->inertia, theirs[r]["inertia"].get<double>(), 1e-9 * ours->inertia);
    }
}

// The k-means walked one point and one centre at a time, row after row, exactly as written out
// for CLUSTER; `moves` counts the points moved into empty clusters.
struct Plain {
    std::vector<std::uint64_t> labels;
    double inertia = 0;
    std::uint64_t moves = 0;
};

// Seeds k centres, then repeats assigning, refilling empty clusters and averaging until the labels
// settle or the iterations run out. The order of each addition matters, since the result is
// compared bit for bit. `state` is left where the last draw ended. There must be at least as many
// points as clusters.
Plain plain_kmeans(const std::vector<double>& x, std::size_t n, std::size_t k, std::uint64_t iterations,
                   std::uint64_t& state) {
    const std::size_t d = x.size() / n;
    // Unsigned arithmetic wraps around at 2^64, which the mixing relies on. The sequence has to
    // equal the planner's, or the seeding and the final state would differ.
    auto next = [&] {
        state += 0x9E3779B97F4A7C15ULL;
        std::uint64_t z = state;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    };
    // Squared distance without the root: comparisons come out the same, and the inertia is a sum
    // of squares anyway.
    auto dist = [&](std::size_t i, const std::vector<double>& c, std::size_t m) {
        double sum = 0;
        for (std::size_t j = 0; j < d; ++j) {
            sum += (x[i * d + j] - c[m * d + j]) * (x[i * d + j] - c[m * d + j]);
        }
        return sum;
    };
    // The first centre is a point drawn evenly; the later ones are weighted by distance.
    const std::size_t first = next() % n;
    std::vector<double> centres(x.begin() + first * d, x.begin() + (first + 1) * d);
    // `centres` grows by d values per round: with k = 3 and d = 2 it goes from 2 to 4 to 6 and
    // stops.
    while (centres.size() < k * d) {
        double total = 0;
        std::vector<double> near(n);
        for (std::size_t i = 0; i < n; ++i) {
            // Squared distance to the closest centre so far. A point that is itself a centre gets
            // 0 and thus no weight in the draw.
            near[i] = std::numeric_limits<double>::infinity();
            for (std::size_t m = 0; m < centres.size() / d; ++m) {
                near[i] = std::min(near[i], dist(i, centres, m));
            }
            total += near[i];
        }
        // Scales a draw to the total weight. With distances 0, 4, 1 the total is 5; for r = 4.2
        // the walk leaves 4.2, then 0.2, then -0.8, so the third point is chosen.
        double r = static_cast<double>(next()) * 0x1p-64 * total;
        std::size_t chosen = n;
        std::size_t last = 0;
        for (std::size_t i = 0; i < n && chosen == n; ++i) {
            last = near[i] > 0 ? i : last;
            r -= near[i];
            chosen = r < 0 ? i : chosen;
        }
        // Rounding can leave r at zero or above after the last point. Then the last point with a
        // positive distance is taken, or point 0 if every point already coincides with a centre.
        chosen = chosen == n ? last : chosen;
        centres.insert(centres.end(), x.begin() + chosen * d, x.begin() + (chosen + 1) * d);
    }
    // Marks a point without a cluster; no real cluster number reaches this value.
    const std::uint64_t none = std::numeric_limits<std::uint64_t>::max();
    Plain out{std::vector<std::uint64_t>(n, none), 0, 0};
    for (std::uint64_t it = 0; it < iterations; ++it) {
        const auto before = out.labels;
        std::vector<std::uint64_t> counts(k);
        std::vector<double> own(n);
        for (std::size_t i = 0; i < n; ++i) {
            // Starts from the point's current cluster and moves only for a strictly smaller
            // distance. A point equally far from its own centre 2 and from centre 0 therefore
            // stays in 2, while an unassigned point starts at 0 and takes the lowest number among
            // ties.
            std::uint64_t p = out.labels[i] == none ? 0 : out.labels[i];
            for (std::size_t m = 0; m < k; ++m) {
                p = dist(i, centres, m) < dist(i, centres, p) ? m : p;
            }
            out.labels[i] = p;
            // Kept for the refill step below, which looks for the point farthest from its centre.
            own[i] = dist(i, centres, p);
            ++counts[p];
        }
        // Empty clusters are filled in ascending order, and the counts are updated at once so that
        // the next one sees the move.
        for (std::size_t m = 0; m < k; ++m) {
            if (counts[m] == 0) {
                std::size_t far = n;
                for (std::size_t i = 0; i < n; ++i) {
                    // A donor must have two points or more, so filling one cluster cannot empty
                    // another. With >=, the later of two equally far points wins. own[] needs no
                    // update after a move, because the moved point is alone in its cluster and
                    // this test rules it out.
                    if (counts[out.labels[i]] >= 2 && (far == n || own[i] >= own[far])) {
                        far = i;
                    }
                }
                // With n at least k, an empty cluster implies another with two or more points, so
                // a donor has been found here.
                --counts[out.labels[far]];
                out.labels[far] = m;
                ++counts[m];
                ++out.moves;
            }
        }
        std::vector<double> moved(k * d);
        for (std::size_t i = 0; i < n; ++i) {
            for (std::size_t j = 0; j < d; ++j) {
                // Divides before adding. Adding first and dividing once would round differently
                // and break the comparison of bits. No count is 0 here, as each point's cluster
                // contains at least that point.
                moved[out.labels[i] * d + j] += x[i * d + j] / static_cast<double>(counts[out.labels[i]]);
            }
        }
        // Replaced before the check for convergence, so the centres are the means of the final
        // labels whichever way the loop ends.
        centres = moved;
        if (out.labels == before) {
            break;
        }
    }
    // Measured against the final centres, not with own[], which holds distances to the centres
    // before the last update.
    for (std::size_t i = 0; i < n; ++i) {
        out.inertia += dist(i, centres, out.labels[i]);
    }
    return out;
}

TEST(KMeans, GivesThePlainWalksClustersBitForBit) {
    // Points on a coarse grid tie often; large inputs run on several threads; sizes that are no
    // multiple of 4 leave odd points at the end. The last two were found by searching for a run in which
    // a point ties between its own centre and a lower-numbered one, and for one that leaves a cluster
    // empty.
    struct Case {
        const char* name;
        // A case with `given` points must list n * d values: the last one has 10 points of 2
        // coordinates, so 20.
        std::size_t n, d, k;
        std::uint64_t iterations;
        std::uint64_t seed;
        double grid;               // blob coordinates rounded to multiples of this (0: not rounded)
        std::vector<double> given; // the points, instead of blobs
        bool moves;                // the run moves points into empty clusters
    };
    const Case cases[] = {
        {"ties on a grid", 1001, 2, 5, 50, 11, 1.0, {}, false},
        {"one iteration", 97, 3, 6, 1, 11, 0.0, {}, false},
        {"one key, odd count", 7, 1, 3, 10, 11, 0.0, {}, false},
        {"several threads", 30001, 3, 7, 30, 11, 0.0, {}, false},
        {"a tie kept", 9, 1, 3, 50, 16, 0.0, {11, 1, 7, 6, 7, 3, 4, 5, 7}, false},
        {"an empty cluster",
         10,
         2,
         4,
         50,
         40,
         0.0,
         {11, 2, 9, 11, 2, 6, 3, 7, 11, 6, 10, 8, 1, 7, 8, 8, 8, 3, 3, 0},
         true},
    };
    for (const auto& c : cases) {
        std::vector<double> x = c.given.empty() ? blobs(c.n, c.d) : c.given;
        for (double& v : x) {
            // With a grid of 1.0 a coordinate of 2.4 becomes 2, so many points share coordinates
            // and distances tie.
            v = c.grid > 0 ? std::round(v / c.grid) * c.grid : v;
        }
        // Two copies of the seed, as both implementations advance the state they get.
        std::uint64_t ours_state = c.seed;
        std::uint64_t plain_state = c.seed;
        auto ours = kmeans(x, c.n, c.k, c.iterations, ours_state, analytics::cancel::interrupt());
        ASSERT_TRUE(ours) << c.name << ": " << ours.error().message;
        const Plain plain = plain_kmeans(x, c.n, c.k, c.iterations, plain_state);
        EXPECT_EQ(ours->assignments, plain.labels) << c.name;
        // Compares the bits, which is stricter than ==: a difference in the last digit, or between
        // 0.0 and -0.0, counts.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(ours->inertia), std::bit_cast<std::uint64_t>(plain.inertia))
            << c.name << ": " << ours->inertia << " against " << plain.inertia;
        // Equal end states show that both sides made the same number of draws.
        EXPECT_EQ(ours_state, plain_state) << c.name;
        // Checks the case itself: if the points or the seeding change, this tells whether the run
        // still reaches the refill of empty clusters.
        EXPECT_EQ(plain.moves > 0, c.moves) << c.name << ": " << plain.moves << " moves";
    }
}

TEST_F(Folder, ClusterStandardisesAndClustersLikeTheReference) {
    // a and b fall into three groups, while c is spread over 0 to 999 without any. Unstandardised,
    // c would outweigh the other two in the distances.
    exec("CREATE TABLE p AS SELECT range AS Id, (range % 3) * 10 + hash(range, 1) % 700 / 100.0 AS a, "
         "CAST((range % 3) * 4 + hash(range, 2) % 300 / 100.0 AS DOUBLE) AS b, "
         "CAST(hash(range, 3) % 1000 AS INTEGER) AS c FROM range(450)");
    // The a, b and c of the result are the standardised values, so the raw points for the
    // reference are read separately with EXTRACT.
    const auto rows = run("p", "CLUSTER ON a b c KVALUE 4 ITERATIONS 100 INITIALIZATIONS 1 SEED 7 OTHER Id",
                          "Cluster, a, b, c, Id");
    ASSERT_EQ(rows.size(), 450u);
    json points = json::array();
    for (const auto& row : run("p", "EXTRACT FIELDS a b c", "a, b, c")) {
        points.push_back({std::stod(row[0]), std::stod(row[1]), std::stod(row[2])});
    }
    TempDir dir;
    const json theirs = reference(
        dir, "kmeans_reference",
        json::array(
            {{{"points", points}, {"k", 4}, {"iterations", 100}, {"seed", 7}, {"standardise", true}}}))[0];
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i][4], std::to_string(i)) << "record order";
        // The command numbers clusters from 1 and the reference from 0.
        EXPECT_EQ(std::stoull(rows[i][0]), theirs["labels"][i].get<std::uint64_t>() + 1) << "record " << i;
        for (std::size_t j = 0; j < 3; ++j) {
            // Column 0 is the cluster, so key j sits in column 1 + j.
            EXPECT_NEAR(std::stod(rows[i][1 + j]), theirs["points"][i][j].get<double>(), 1e-12)
                << "record " << i << " key " << j;
        }
    }
}

TEST_F(Folder, ClusterKeepsRecordOrderAcrossRowGroupsGapsAndScopes) {
    // Several row groups read in parallel, with deleted records leaving gaps in the record numbers.
    // Even and odd Ids lie 100 apart, so each parity is one cluster and a row given another row's
    // cluster shows.
    exec("CREATE TABLE big AS SELECT range AS Id, (range % 2) * 100 + hash(range) % 10 / 10.0 AS a "
         "FROM range(400000)");
    // Removes 57,143 of the 400,000 records, beginning with Id 0, and leaves 342,857. FIRST 250000
    // counts the remaining records, as LIMIT does.
    exec("DELETE FROM big WHERE Id % 7 = 0");
    const struct {
        std::string scope;
        std::string expected; // the same records, in stored order
    } cases[] = {
        {"", "SELECT Id FROM big"},
        {" IF Id > 100000 AND Id < 350000", "SELECT Id FROM big WHERE Id > 100000 AND Id < 350000"},
        {" FIRST 250000", "SELECT Id FROM big LIMIT 250000"},
        {" WHILE Id < 300000", "SELECT Id FROM big WHERE Id < 300000"},
    };
    for (const auto& c : cases) {
        const auto rows =
            run("big", "CLUSTER ON a KVALUE 2 ITERATIONS 5 INITIALIZATIONS 1 SEED 1 OTHER Id" + c.scope,
                "Cluster, Id");
        auto expected = conn_.query(c.expected);
        ASSERT_TRUE(expected) << c.scope;
        ASSERT_EQ(rows.size(), expected->row_count()) << c.scope;
        // The cluster of the even Ids and of the odd ones. Which number a parity gets is up to the
        // seeding, so the first row seen sets it and the rest must agree.
        std::string cluster_of[2];
        for (std::size_t i = 0; i < rows.size(); ++i) {
            // Asserted rather than expected, so that one shifted row does not print a failure for
            // hundreds of thousands of rows.
            ASSERT_EQ(rows[i][1], *expected->text(0, i)) << c.scope << ": record order at row " << i;
            std::string& seen = cluster_of[std::stoull(rows[i][1]) % 2];
            if (seen.empty()) {
                seen = rows[i][0];
            }
            ASSERT_EQ(rows[i][0], seen) << c.scope << ": cluster of Id " << rows[i][1];
        }
        // Equal values would mean both parities landed in one cluster, where a misplaced row could
        // not be noticed.
        EXPECT_NE(cluster_of[0], cluster_of[1]) << c.scope;
    }
}

TEST(KMeans, OneClusterLeavesTheTotalSquaredDeviation) {
    // On standardised data every column's squared deviations add up to n - 1.
    const std::size_t n = 500;
    const std::size_t d = 3;
    std::vector<double> points = blobs(n, d);
    for (std::size_t j = 0; j < d; ++j) {
        double mean = 0;
        for (std::size_t i = 0; i < n; ++i) {
            mean += points[i * d + j] / n;
        }
        double squares = 0;
        for (std::size_t i = 0; i < n; ++i) {
            squares += (points[i * d + j] - mean) * (points[i * d + j] - mean);
        }
        for (std::size_t i = 0; i < n; ++i) {
            // Uses the sample deviation, with n - 1 in the divisor, which is what makes the
            // squares of a column add up to n - 1 afterwards.
            points[i * d + j] = (points[i * d + j] - mean) / std::sqrt(squares / (n - 1));
        }
    }
    std::uint64_t state = 5;
    auto one = kmeans(points, n, 1, 10, state, analytics::cancel::interrupt());
    ASSERT_TRUE(one);
    // With one cluster the centre is the mean, which is 0 in each column here, so the inertia is
    // the sum of all squares: 499 * 3 = 1497.
    EXPECT_NEAR(one->inertia, static_cast<double>((n - 1) * d), 1e-9);
    EXPECT_EQ(one->assignments, std::vector<std::uint64_t>(n, 0));
}

} // namespace
