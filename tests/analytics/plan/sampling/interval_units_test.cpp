// Fixed-interval monetary-unit selection made in the run, against the engine's own reading of the
// same amounts: each absolute amount printed to 15 significant digits and cast to an exact decimal
// of 18 places, added up in record order by a window sum. With an interval of one unit every record
// holding a unit is selected, so the running totals before every record are compared, whatever
// way the run read each amount (a short decimal, the exact binary value rounded, or the engine's
// units for the ties, tiny and huge amounts it leaves to it).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analytics/plan/commands/sample/interval_units.hpp"
#include "analytics/plan/interrupt.hpp"
#include "db/database.hpp"

namespace {

// Reads that no run cancels.
struct Uninterrupted final : analytics::plan::Interrupt {
    std::expected<void, analytics::error::CommandError> check() const override { return {}; }
} const uninterrupted;

namespace iu = analytics::commands::interval_units;

// The units of the reals' reading, as the planner writes it.
constexpr const char* exact_units = "CAST(replace(CAST(CAST(printf('%.15g', abs(Amount)) AS DECIMAL(38,18)) "
                                    "AS VARCHAR), '.', '') AS HUGEINT)";

struct Want {
    std::vector<std::int64_t> records;
    std::vector<std::string> prev;
};

// The records holding units, the running totals before them, and those the cutoff takes, by the
// engine's window sum.
Want engine_walk(db::Connection& conn, const std::string& base, const std::string& cut) {
    Want out;
    auto rows =
        conn.query("SELECT rn, CAST(coalesce(sum(u) OVER (ORDER BY rn ROWS BETWEEN UNBOUNDED PRECEDING AND 1 "
                   "PRECEDING), 0) AS VARCHAR), u, " +
                   cut + " FROM (SELECT rn, " + exact_units + " AS u, Amount FROM (" + base +
                   ") WHERE Amount IS NOT NULL AND isfinite(Amount)) ORDER BY rn");
    EXPECT_TRUE(rows) << (rows ? "" : rows.error().message);
    for (std::uint64_t r = 0; rows && r < rows->row_count(); ++r) {
        if (*rows->text(2, r) != "0" || *rows->text(3, r) == "true") {
            out.records.push_back(*rows->int64(0, r));
            out.prev.push_back(*rows->text(1, r));
        }
    }
    return out;
}

iu::Population population_of(const std::string& base, bool real, const std::string& cut) {
    return iu::Population{base,
                          "rn",
                          "Amount IS NOT NULL AND isfinite(Amount)",
                          exact_units,
                          real ? std::optional<std::string>("abs(Amount)") : std::nullopt,
                          18,
                          cut};
}

void expect_walk(db::Connection& conn, const std::string& base, std::int64_t window, const std::string& what,
                 const std::string& cut = "false") {
    const Want want = engine_walk(conn, base, cut);
    for (const bool real : {true, false}) {
        auto got = iu::select(conn, uninterrupted, population_of(base, real, cut), 1, 1, window);
        ASSERT_TRUE(got) << what << ": " << got.error().message;
        ASSERT_TRUE(*got) << what << " (real " << real << ")";
        ASSERT_EQ((*got)->size(), want.records.size()) << what << " (real " << real << ")";
        for (std::size_t i = 0; i < want.records.size(); ++i) {
            ASSERT_EQ((**got)[i].record, want.records[i]) << what << " record " << i;
            ASSERT_EQ(iu::units_text((**got)[i].prev), want.prev[i]) << what << " record " << want.records[i];
        }
    }
}

class IntervalUnits : public ::testing::Test {
  protected:
    void SetUp() override {
        auto opened = db::Database::open("");
        ASSERT_TRUE(opened);
        database_ = *opened;
        auto connected = database_->connect();
        ASSERT_TRUE(connected);
        conn_ = std::move(*connected);
        // Cents, cents multiplied in binary (so no longer short decimals), thirds, reals of every
        // binary fraction, amounts below 10^-4 and from 10^14 up, whole numbers, ties at the 15th
        // digit, zeros, missing and infinite amounts, negative amounts.
        auto made = conn_.execute(
            "CREATE TABLE t AS SELECT range AS Id, (CASE range % 13 "
            "WHEN 0 THEN (hash(range) % 100000) / 100.0 "
            "WHEN 1 THEN (hash(range) % 100000) / 100.0 * 50 "
            "WHEN 2 THEN (hash(range) % 100000) / 3.0 "
            "WHEN 3 THEN (hash(range) % 1000000007) / 1048576.0 "
            "WHEN 4 THEN (hash(range) % 1000000) * 1e-11 "
            "WHEN 5 THEN (hash(range) % 1000000) * 1e9 + 0.5 "
            "WHEN 6 THEN CAST(hash(range) % 100000000 AS DOUBLE) "
            "WHEN 7 THEN [123456789012345.5, 123456789012346.5, 2.384185791015625e-07, 0.5, 1e14 + 0.5, "
            "999999999999999.5][1 + range // 13 % 6] "
            "WHEN 8 THEN CASE range // 13 % 4 WHEN 0 THEN 0::DOUBLE WHEN 1 THEN NULL WHEN 2 THEN "
            "'inf'::DOUBLE ELSE 'nan'::DOUBLE END "
            "WHEN 9 THEN -CAST(hash(range) % 100000 AS BIGINT) / 7.0 "
            "WHEN 10 THEN (hash(range) % 1000) * 1e13 / 7 "
            "WHEN 11 THEN 1.0 / (1 + hash(range) % 1000) "
            "ELSE pow(10, (hash(range) % 2100) / 100.0 - 4) END)::DOUBLE AS Amount FROM range(26000)");
        ASSERT_TRUE(made) << made.error().message;
    }

    std::shared_ptr<db::Database> database_;
    db::Connection conn_;
};

TEST_F(IntervalUnits, RunningTotalsMatchTheEnginesExactReading) {
    struct Case {
        const char* name;
        std::string base;
        std::int64_t window;
    };
    const std::vector<Case> cases = {
        {"one window", "SELECT rowid AS rn, * FROM t", iu::default_window},
        {"many windows", "SELECT rowid AS rn, * FROM t", 1000},
        {"numbers starting late", "SELECT rowid AS rn, * FROM t WHERE rowid >= 15000", 20000},
        {"gaps, many windows", "SELECT rowid AS rn, * FROM t WHERE hash(rowid) % 3 <> 0", 2500},
        {"negative numbers", "SELECT rowid - 10000 AS rn, * FROM t", 6000},
        {"no records", "SELECT rowid AS rn, * FROM t WHERE Id < 0", 1000},
    };
    for (const auto& c : cases) {
        expect_walk(conn_, c.base, c.window, c.name);
    }
    // The cutoff takes records whatever their units.
    expect_walk(conn_, "SELECT rowid AS rn, * FROM t", 7000, "cutoff", "abs(Amount) >= 1000");
}

TEST_F(IntervalUnits, SelectsTheRecordsHoldingEachPoint) {
    // Amounts 0.05 each after 200.20: points 0.1, 0.2, ... in units of 10^-18; 200.2 falls to record
    // 0 and 200.3 to record 2, as exact decimals find them.
    ASSERT_TRUE(conn_.execute("CREATE TABLE c AS SELECT * FROM (VALUES (0, 200.2::DOUBLE), (1, 0.05), "
                              "(2, 0.05), (3, NULL), (4, 250.0)) v(rn, Amount)"));
    const iu::Units tenth = iu::parse_units("100000000000000000").value();
    auto got = iu::select(conn_, uninterrupted, population_of("SELECT * FROM c", true, "abs(Amount) >= 250"),
                          tenth, tenth);
    ASSERT_TRUE(got && *got);
    ASSERT_EQ((*got)->size(), 3U);
    EXPECT_EQ((**got)[0].record, 0);
    EXPECT_EQ((**got)[1].record, 2);
    EXPECT_EQ(iu::units_text((**got)[1].prev), "200250000000000000000");
    EXPECT_EQ((**got)[2].record, 4);
}

TEST_F(IntervalUnits, WhatCannotBeReadSoIsLeftToTheEngine) {
    struct Case {
        const char* name;
        std::string base;
        std::int64_t window;
    };
    const std::vector<Case> cases = {
        {"two records per number", "SELECT rowid // 2 AS rn, * FROM t", iu::default_window},
        {"two records per number, many windows", "SELECT rowid // 2 AS rn, * FROM t", 1000},
        {"a missing number", "SELECT CASE WHEN rowid = 7 THEN NULL ELSE rowid END AS rn, * FROM t",
         iu::default_window},
        // 10^20 and more has no DECIMAL(38,18): the engine refuses it, and so must the statement.
        {"an amount the engine refuses",
         "SELECT rowid AS rn, Id, CASE WHEN rowid = 9 THEN 1e21 ELSE Amount END "
         "AS Amount FROM t",
         iu::default_window},
    };
    for (const auto& c : cases) {
        for (const bool real : {true, false}) {
            auto got = iu::select(conn_, uninterrupted, population_of(c.base, real, "false"), 1, 1, c.window);
            ASSERT_TRUE(got) << c.name << ": " << got.error().message;
            EXPECT_FALSE(*got) << c.name << " (real " << real << ")";
        }
    }
    // Running totals past 128 bits.
    ASSERT_TRUE(
        conn_.execute("CREATE TABLE big AS SELECT range AS rn, 9e19::DOUBLE AS Amount FROM range(100000)"));
    auto got = iu::select(conn_, uninterrupted, population_of("SELECT * FROM big", true, "false"), 1, 1);
    ASSERT_TRUE(got);
    EXPECT_FALSE(*got);
}

} // namespace
