// The running totals that monetary draws read, against a plain walk over the same amounts fetched
// in record order: every total must be the same double, added one after another, whichever way the
// record numbers fall (gaps, an offset start, negative numbers) and however many windows the read
// takes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "analytics/plan/commands/sample/running_totals.hpp"
#include "analytics/plan/interrupt.hpp"
#include "db/database.hpp"

namespace {

using analytics::commands::running_totals::Owner;
using analytics::commands::running_totals::Population;

// Reads that no run cancels.
struct Uninterrupted final : analytics::plan::Interrupt {
    std::expected<void, analytics::error::CommandError> check() const override { return {}; }
} const uninterrupted;

struct Walk {
    std::vector<std::int64_t> records;
    std::vector<double> cum;
    double total = 0;
};

// The amounts as a client would fetch them, then added up in order.
Walk walk(db::Connection& conn, const std::string& base) {
    Walk out;
    auto rows = conn.query("SELECT rn, abs(Amount) FROM (" + base +
                           ") WHERE Amount IS NOT NULL AND isfinite(Amount) ORDER BY rn");
    EXPECT_TRUE(rows) << base;
    for (std::uint64_t r = 0; rows && r < rows->row_count(); ++r) {
        out.total += *rows->real(1, r);
        out.records.push_back(*rows->int64(0, r));
        out.cum.push_back(out.total);
    }
    return out;
}

// Each point's record is the first whose running total is above it.
std::vector<Owner> owners_by_scan(const Walk& w, const std::vector<double>& points) {
    std::vector<Owner> out;
    for (const double point : points) {
        for (std::size_t i = 0; i < w.cum.size(); ++i) {
            if (w.cum[i] > point) {
                if (out.empty() || out.back().record != w.records[i]) {
                    out.push_back(Owner{w.records[i], i == 0 ? 0.0 : w.cum[i - 1], w.cum[i]});
                }
                break;
            }
        }
    }
    return out;
}

// Points on running totals exactly, between them, on zero amounts, in the first record of each
// window, at the total and beyond it.
std::vector<double> points_for(const Walk& w, std::int64_t window) {
    std::vector<double> points = {0.0};
    for (std::size_t i = 0; i < w.cum.size(); i += 997) {
        points.push_back(w.cum[i]);
        points.push_back(std::nextafter(w.cum[i], 0.0));
        points.push_back(w.cum[i] * 0.999999);
    }
    for (std::size_t i = 1; i < w.cum.size(); ++i) {
        if ((w.records[i] - w.records[0]) / window != (w.records[i - 1] - w.records[0]) / window) {
            points.push_back(std::nextafter(w.cum[i], 0.0));
        }
    }
    if (!w.cum.empty()) {
        points.push_back(std::nextafter(w.total, 0.0));
        points.push_back(w.total);
        points.push_back(w.total * 2);
    }
    std::sort(points.begin(), points.end());
    return points;
}

void expect_same(const std::vector<Owner>& got, const std::vector<Owner>& want, const std::string& what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].record, want[i].record) << what << " owner " << i;
        EXPECT_EQ(got[i].prev, want[i].prev) << what << " owner " << i;
        EXPECT_EQ(got[i].cum, want[i].cum) << what << " owner " << i;
    }
}

// A population: its statement, with the record numbers as `rn`, and the widest window to read.
struct Case {
    const char* name;
    std::string base;
    std::int64_t window;
};

class RunningTotals : public ::testing::Test {
  protected:
    void SetUp() override {
        auto opened = db::Database::open("");
        ASSERT_TRUE(opened);
        database_ = *opened;
        auto connected = database_->connect();
        ASSERT_TRUE(connected);
        conn_ = std::move(*connected);
        // Thirds of cents are not exact in binary, so every running total depends on the order of
        // its additions. Missing, zero and infinite amounts sit among them.
        auto made = conn_.execute(
            "CREATE TABLE t AS SELECT range AS Id, CASE WHEN range % 37 = 5 THEN NULL WHEN range % 41 = 7 "
            "THEN 0 WHEN range % 53 = 9 THEN 'inf'::DOUBLE WHEN range % 59 = 3 THEN 'nan'::DOUBLE ELSE "
            "(CAST(hash(range, 3) % 200000 AS BIGINT) - 60000) / 300.0 END::DOUBLE AS Amount FROM "
            "range(30000)");
        ASSERT_TRUE(made) << made.error().message;
    }

    std::shared_ptr<db::Database> database_;
    db::Connection conn_;
};

TEST_F(RunningTotals, MatchAPlainWalkInRecordOrder) {
    const std::vector<Case> cases = {
        {"one window", "SELECT rowid AS rn, * FROM t", Population::default_window},
        {"many windows", "SELECT rowid AS rn, * FROM t", 1000},
        {"window not dividing the records", "SELECT rowid AS rn, * FROM t", 7001},
        {"numbers starting late, one window", "SELECT rowid AS rn, * FROM t WHERE rowid >= 25000", 10000},
        {"numbers starting late, many windows", "SELECT rowid AS rn, * FROM t WHERE rowid >= 12000", 4096},
        {"gaps", "SELECT rowid AS rn, * FROM t WHERE hash(rowid) % 3 <> 0", 2500},
        {"long gap between two runs", "SELECT rowid * 1000 AS rn, * FROM t WHERE rowid < 50 OR rowid > 29950",
         4000000},
        {"negative numbers", "SELECT rowid - 15000 AS rn, * FROM t", 6000},
        {"no records", "SELECT rowid AS rn, * FROM t WHERE Id < 0", 1000},
    };
    for (const auto& c : cases) {
        const Walk w = walk(conn_, c.base);
        const std::vector<double> points = points_for(w, c.window);
        const std::vector<Owner> want = owners_by_scan(w, points);

        // The total first, then the owners (from the same read when it holds every record).
        auto population = Population::open(conn_, uninterrupted, c.base, "Amount", "rn", c.window);
        ASSERT_TRUE(population) << c.name;
        auto total = population->total();
        ASSERT_TRUE(total && *total) << c.name;
        EXPECT_EQ(**total, w.total) << c.name;
        auto owners = population->owners(points);
        ASSERT_TRUE(owners && *owners) << c.name;
        expect_same(**owners, want, std::string(c.name) + ", after the total");

        // The owners alone, as when POPULATION gives the total.
        auto fresh = Population::open(conn_, uninterrupted, c.base, "Amount", "rn", c.window);
        ASSERT_TRUE(fresh) << c.name;
        auto alone = fresh->owners(points);
        ASSERT_TRUE(alone && *alone) << c.name;
        expect_same(**alone, want, std::string(c.name) + ", owners alone");
    }
}

TEST_F(RunningTotals, RecordNumbersThatCannotPlaceTheAmountsAreReportedNotGuessed) {
    const std::vector<Case> cases = {
        {"two records per number", "SELECT rowid // 2 AS rn, * FROM t", Population::default_window},
        {"two records per number, many windows", "SELECT rowid // 2 AS rn, * FROM t", 1000},
        {"a shared number far apart", "SELECT CASE WHEN rowid = 29001 THEN 4 ELSE rowid END AS rn, * FROM t",
         1000},
        {"a missing number", "SELECT CASE WHEN rowid = 7 THEN NULL ELSE rowid END AS rn, * FROM t",
         Population::default_window},
    };
    for (const auto& c : cases) {
        auto population = Population::open(conn_, uninterrupted, c.base, "Amount", "rn", c.window);
        ASSERT_TRUE(population) << c.name;
        auto total = population->total();
        ASSERT_TRUE(total) << c.name << ": " << total.error().message;
        EXPECT_FALSE(*total) << c.name;
        auto fresh = Population::open(conn_, uninterrupted, c.base, "Amount", "rn", c.window);
        ASSERT_TRUE(fresh) << c.name;
        auto owners = fresh->owners({0.0, 1000.0});
        ASSERT_TRUE(owners) << c.name;
        EXPECT_FALSE(*owners) << c.name;
    }
}

TEST_F(RunningTotals, ReadsAtTheSameTimeKeepTheirOwnAmounts) {
    // Each run's amounts go to its own array, though the engine function is one for the database.
    const std::vector<std::string> bases = {"SELECT rowid AS rn, * FROM t WHERE rowid % 2 = 0",
                                            "SELECT rowid AS rn, * FROM t WHERE rowid % 2 = 1",
                                            "SELECT rowid AS rn, * FROM t WHERE rowid < 20000"};
    std::vector<double> want;
    for (const auto& base : bases) {
        want.push_back(walk(conn_, base).total);
    }
    std::vector<double> got(bases.size(), -1);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < bases.size(); ++i) {
        threads.emplace_back([&, i] {
            auto conn = database_->connect();
            if (!conn) {
                return;
            }
            for (int round = 0; round < 5; ++round) {
                auto population = Population::open(*conn, uninterrupted, bases[i], "Amount", "rn", 3000);
                auto total = population ? population->total() : std::unexpected(population.error());
                got[i] = total && *total ? **total : -1;
                if (got[i] != want[i]) {
                    return;
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(got, want);
}

} // namespace
