/*
 * Runs CLASSIFY and STRATIFY as command texts and compares what comes back. Each fixture fills its
 * tables in SetUp; a test then gives a text to run and checks error, headings and rows joined with
 * '|', or gives it to plan and checks the refusal. Record order matters: it decides which classes
 * INTERVALS keeps and where a KEY run ends. The last test calls boundary helpers of the STRATIFY
 * planner directly, without tables.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "analytics/commands/stratify/stratify_command_planner.hpp"
#include "analytics/summary/summary_engine.hpp"

namespace {

using analytics::testing::Outcome;
using Lines = std::vector<std::string>;

// Pairs a command with its exact refusal. The span at the end counts from 0 and excludes its end:
// 'Regin' in CLASSIFY ON Regin is at 12..17.
struct Refusal {
    std::string text;
    std::string error;
};

class ClassifyTest : public analytics::testing::SummaryEngine {
  protected:
    void SetUp() override {
        // Classes appear in the order B, A, C, NULL; codes in the order 9, 10, 8.
        engine.exec(
            "CREATE TABLE t (Region VARCHAR, Amount DECIMAL(18,2), Code INTEGER, Day DATE);"
            "INSERT INTO t VALUES ('B', 10, 9, '2024-01-01'), ('A', 20, 10, NULL), ('B', 5, 9, NULL), "
            "('C', 7, 8, NULL), (NULL, 1, 10, NULL), ('A', 3, 9, NULL);"
            "CREATE TABLE o (Region VARCHAR);"
            "INSERT INTO o VALUES ('OTHER'), ('X'), ('Y'), ('OTHER');"
            "CREATE TABLE k (Region VARCHAR, Code INTEGER);"
            "INSERT INTO k VALUES ('N', 1), ('N', 2), ('S', 1), ('N', 1)");
    }
};

TEST_F(ClassifyTest, CountsAndTotalsEveryClass) {
    const Outcome out = run("CLASSIFY ON Region SUBTOTAL Amount");
    EXPECT_EQ(out.error, "");
    EXPECT_EQ(out.columns, "Region|COUNT|Amount");
    EXPECT_EQ(out.rows, (Lines{"A|2|23.00", "B|2|15.00", "C|1|7.00", "NULL|1|1.00"}));

    // The condition applies before grouping: C has only code 8, so its class disappears instead of
    // showing a count of 0.
    const Outcome expression = run("CLASSIFY Lower(Region) IF Code > 8");
    EXPECT_EQ(expression.columns, "Lower(Region)|COUNT");
    EXPECT_EQ(expression.rows, (Lines{"a|2", "b|2", "NULL|1"}));
}

TEST_F(ClassifyTest, IntervalsKeepTheFirstClassesAndFoldTheRest) {
    // B and A appear first and are kept, so C and NULL fold into OTHER: count 2, total 7 + 1 =
    // 8.00, average 4, minimum 1.00, maximum 7.00. The kept rows are still listed in sorted order.
    const Outcome out = run("CLASSIFY ON Region INTERVALS 2 SUBTOTAL Amount STATISTICS");
    EXPECT_EQ(out.error, "");
    EXPECT_EQ(out.columns, "Region|COUNT|Amount|a_Amount|m_Amount|x_Amount");
    EXPECT_EQ(out.rows,
              (Lines{"A|2|23.00|11.5|3.00|20.00", "B|2|15.00|7.5|5.00|10.00", "OTHER|2|8.00|4|1.00|7.00"}));

    // Folded classes are texts and sort as texts; suppressed ones keep the field's type.
    EXPECT_EQ(run("CLASSIFY ON Code INTERVALS 2").rows, (Lines{"10|2", "9|3", "OTHER|1"}));
    const Outcome kept = run("CLASSIFY ON Code INTERVALS 2 SUPPRESS");
    EXPECT_EQ(kept.rows, (Lines{"9|3", "10|2"}));
    // out_3 is the result of the third run in this test, so a run added above shifts the number.
    // The rows are compared as text and can't show the column's type, hence the catalog query.
    EXPECT_EQ(engine.scalar("SELECT data_type FROM information_schema.columns WHERE table_name = 'out_3' AND "
                            "column_name = 'Code'"),
              "INTEGER");
    // Three codes leave nothing to fold, yet they still sort as texts: the option decides this,
    // not the data.
    EXPECT_EQ(run("CLASSIFY ON Code INTERVALS 5").rows, (Lines{"10|2", "8|1", "9|3"}));

    // A real 'OTHER' among the kept classes stays apart from the folded ones.
    EXPECT_EQ(run("CLASSIFY ON Region INTERVALS 1", "o").rows, (Lines{"OTHER|2", "OTHER|2"}));
}

TEST_F(ClassifyTest, KeyClassifiesEveryRunApart) {
    // Region runs N N, S, N in k. KEY splits at each change, so the last N forms its own run
    // instead of joining the first.
    const Outcome out = run("CLASSIFY ON Code KEY Region", "k");
    EXPECT_EQ(out.error, "");
    EXPECT_EQ(out.columns, "Code|Region|COUNT");
    EXPECT_EQ(out.rows, (Lines{"1|N|1", "2|N|1", "1|S|1", "1|N|1"}));

    const Outcome folded = run("CLASSIFY ON Code KEY Region INTERVALS 1 SUPPRESS", "k");
    EXPECT_EQ(folded.rows, (Lines{"1|N|1", "1|S|1", "1|N|1"}));

    // A KEY that names the classified field, in whatever case, adds no second column but still
    // splits the runs: N gives 2 and 1, not 3.
    const Outcome itself = run("CLASSIFY ON Region KEY region", "k");
    EXPECT_EQ(itself.columns, "Region|COUNT");
    EXPECT_EQ(itself.rows, (Lines{"N|2", "S|1", "N|1"}));
}

TEST_F(ClassifyTest, RefusalsNameTheirCause) {
    for (const Refusal &c : {
             Refusal{"CLASSIFY ON Day", "CLASSIFY requires a character or numeric field (at 0..0)"},
             Refusal{"CLASSIFY ON Region KEY Code", "KEY must be a character field (at 0..0)"},
             Refusal{"CLASSIFY ON Region SUBTOTAL Region",
                     "SUBTOTAL requires numeric fields or expressions: Region (at 0..0)"},
             Refusal{"CLASSIFY ON Regin",
                     "Unknown field or variable 'Regin'. Did you mean 'Region'? (at 12..17)"},
             Refusal{"CLASSIFY ON Region TO PRINT",
                     "Printing is not supported; use SCREEN or an output file (at 0..0)"},
             Refusal{"CLASSIFY ON Region FIRST 2 WHILE Code",
                     "WHILE needs a condition (true/false), but this is "
                     "number. Example: WHILE Amount > 1000 (at 33..37)"},
         }) {
        // ASSERT_FALSE leaves the test if a text does plan, before error() is read from a result
        // that has none.
        auto planned = plan(c.text);
        ASSERT_FALSE(planned) << c.text;
        EXPECT_EQ(planned.error().to_string(), c.error) << c.text;
    }
}

// Amounts lie on the boundaries (0, 250, 500, 1000), just beside them (999.99, 1000.01) or are
// NULL; changing one loses an edge case.
class StratifyTest : public analytics::testing::SummaryEngine {
  protected:
    void SetUp() override {
        // Region runs in record order: E E | W W | E E | W | E.
        engine.exec(
            "CREATE TABLE t (Amount DECIMAL(18,2), Region VARCHAR, Qty INTEGER, Real DOUBLE);"
            "INSERT INTO t VALUES (-5, 'E', 1, 0.1), (0, 'E', 2, 0.3), (250, 'W', 3, 1), "
            "(999.99, 'W', 4, 0.5), (1000, 'E', 5, 0.7), (1000.01, 'E', 6, NULL), (NULL, 'W', 7, NULL), "
            "(500, 'E', 8, NULL)");
    }
};

TEST_F(StratifyTest, ListsEveryStratumWithTheOuterRows) {
    // The step is 1000 / 4 = 250. An amount on an inner boundary belongs to the upper stratum, so
    // 500 is in 2, but the last stratum includes its upper bound: 999.99 + 1000 = 1999.99. Strata
    // -1 and 4 take what lies outside. The NULL amount is in none, so the counts add up to 7 of 8
    // records.
    const Outcome out = run("STRATIFY ON Amount MINIMUM 0 MAXIMUM 1000 INTERVALS 4");
    EXPECT_EQ(out.error, "");
    EXPECT_EQ(out.columns, "STRATUM|LOWER_BOUND|UPPER_BOUND|COUNT|Amount_SUM");
    EXPECT_EQ(out.rows, (Lines{"-1|NULL|0|1|-5.00", "0|0|250|1|0.00", "1|250|500|1|250.00",
                               "2|500|750|1|500.00", "3|750|1000|2|1999.99", "4|1000|NULL|1|1000.01"}));

    const Outcome suppressed = run("STRATIFY ON Amount MINIMUM 0 MAXIMUM 1000 INTERVALS 4 SUPPRESS");
    EXPECT_EQ(suppressed.rows,
              (Lines{"0|0|250|1|0.00", "1|250|500|1|250.00", "2|500|750|1|500.00", "3|750|1000|2|1999.99"}));

    // With no record in scope the strata are still listed, and their sums are 0.00 rather than
    // NULL.
    const Outcome empty = run("STRATIFY ON Amount MINIMUM 0 MAXIMUM 1000 INTERVALS 2 IF Amount > 5000");
    EXPECT_EQ(empty.rows,
              (Lines{"-1|NULL|0|0|0.00", "0|0|500|0|0.00", "1|500|1000|0|0.00", "2|1000|NULL|0|0.00"}));

    // Without INTERVALS the range is cut into 10 strata; the two outer rows make 12.
    EXPECT_EQ(run("STRATIFY ON Qty MINIMUM 0 MAXIMUM 10").rows.size(), 12u);
}

TEST_F(StratifyTest, SubtotalsStatisticsAndFractionalBounds) {
    const Outcome out = run("STRATIFY ON Amount FREE 0, 500 SUBTOTAL Qty Amount STATISTICS SUPPRESS");
    EXPECT_EQ(out.error, "");
    EXPECT_EQ(out.columns, "STRATUM|LOWER_BOUND|UPPER_BOUND|COUNT|Qty_SUM|Qty_MIN|Qty_MAX|Qty_AVG|Amount_SUM|"
                           "Amount_MIN|Amount_MAX|Amount_AVG");
    EXPECT_EQ(out.rows, (Lines{"0|0|500|3|13|2|8|4.333333333333333|750.00|0.00|500.00|250"}));

    const Outcome thirds = run("STRATIFY ON Real MINIMUM 0 MAXIMUM 1 INTERVALS 3 SUPPRESS");
    EXPECT_EQ(thirds.rows, (Lines{"0|0.0000000000000000|0.3333333333333333|2|0.4",
                                  "1|0.3333333333333333|0.6666666666666666|1|0.5",
                                  "2|0.6666666666666666|1.0000000000000000|2|1.7"}));
}

TEST_F(StratifyTest, KeyRepeatsTheStrataForEveryRun) {
    // Five runs times two strata give ten rows. The W run whose only amount is NULL still lists
    // both strata with 0, and -5 is missing from the first E run because SUPPRESS drops it.
    const Outcome out = run("STRATIFY ON Amount MINIMUM 0 MAXIMUM 1000 INTERVALS 2 SUPPRESS KEY Region");
    EXPECT_EQ(out.error, "");
    EXPECT_EQ(out.columns, "STRATUM|LOWER_BOUND|UPPER_BOUND|Region|COUNT|Amount_SUM");
    EXPECT_EQ(out.rows,
              (Lines{"0|0|500|E|1|0.00", "1|500|1000|E|0|0.00", "0|0|500|W|1|250.00", "1|500|1000|W|1|999.99",
                     "0|0|500|E|0|0.00", "1|500|1000|E|1|1000.00", "0|0|500|W|0|0.00", "1|500|1000|W|0|0.00",
                     "0|0|500|E|0|0.00", "1|500|1000|E|1|500.00"}));
    // Strata are repeated per run, so no record in scope means no run and no row, unlike a command
    // without KEY.
    EXPECT_EQ(run("STRATIFY ON Amount FREE 0,1 KEY Region IF Qty > 100").rows, Lines{});
}

TEST_F(StratifyTest, BoundariesAreCheckedBeforeAnythingRuns) {
    EXPECT_EQ(run("STRATIFY ON Amount FREE 0,100,500 MAXIMUM 500 SUPPRESS").rows.size(), 2u);
    // MINIMUM goes in front of the FREE list and opens a stratum of its own, -10 to 0, which holds
    // -5.
    EXPECT_EQ(run("STRATIFY ON Amount MINIMUM -10 FREE 0,100,500 SUPPRESS").rows.front(), "0|-10|0|1|-5.00");
    for (const Refusal &c : {
             // A 1 with 400 zeros is beyond the largest double, near 1.8e308, so it isn't finite.
             // The 5 after 323 decimal zeros is about the smallest positive double; its quarters
             // collide, and the computed boundaries get the message of the FREE ones. MAXIMUM may
             // equal the last FREE value, but MINIMUM must lie below the first.
             Refusal{"STRATIFY ON Amount FREE 0,100,500 MAXIMUM 400",
                     "FREE boundaries must not exceed MAXIMUM (at 0..0)"},
             Refusal{"STRATIFY ON Amount FREE 0,100,500 MINIMUM 0",
                     "FREE boundaries must exceed MINIMUM (at 0..0)"},
             Refusal{"STRATIFY ON Amount FREE 5",
                     "FREE boundaries must be finite, strictly increasing and distinct (at 0..0)"},
             Refusal{"STRATIFY ON Amount FREE 1,3,2",
                     "FREE boundaries must be finite, strictly increasing and distinct (at 0..0)"},
             Refusal{"STRATIFY ON Amount FREE 1,1,2",
                     "FREE boundaries must be finite, strictly increasing and distinct (at 0..0)"},
             Refusal{"STRATIFY ON Amount FREE 1, 1" + std::string(400, '0'),
                     "FREE boundaries must be finite, strictly increasing and distinct (at 0..0)"},
             Refusal{"STRATIFY ON Amount MINIMUM 10 MAXIMUM 10",
                     "Invalid STRATIFY bounds or interval count (at 0..0)"},
             Refusal{"STRATIFY ON Amount MINIMUM 20 MAXIMUM 10",
                     "Invalid STRATIFY bounds or interval count (at 0..0)"},
             // Equal widths too small to tell apart.
             Refusal{"STRATIFY ON Amount MINIMUM 0 MAXIMUM 0." + std::string(323, '0') + "5 INTERVALS 4",
                     "FREE boundaries must be finite, strictly increasing and distinct (at 0..0)"},
             Refusal{"STRATIFY ON Region FREE 1,2", "STRATIFY requires numeric fields (at 0..0)"},
             Refusal{"STRATIFY ON Amount FREE 1,2 KEY Qty", "KEY must be a character field (at 0..0)"},
             Refusal{"STRATIFY ON Amount FREE 1,2 SUBTOTAL Region",
                     "SUBTOTAL requires numeric fields or expressions: Region (at 0..0)"},
             Refusal{"STRATIFY ON Amount FREE 1,2 OPEN", "OPEN requires an output table (at 0..0)"},
         }) {
        auto planned = plan(c.text);
        ASSERT_FALSE(planned) << c.text;
        EXPECT_EQ(planned.error().to_string(), c.error) << c.text;
    }
}

TEST(StratifyBounds, NotIncreasingAndTheRequiredBounds) {
    using namespace analytics::commands::stratify_command_planner;
    EXPECT_FALSE(not_increasing({0, 10, 20}));
    EXPECT_TRUE(not_increasing({0, 10, 10}));
    EXPECT_TRUE(not_increasing({0, 20, 10}));
    // One value has no pair to compare and passes here, though FREE 5 is refused above; the need
    // for two boundaries is a separate check.
    EXPECT_FALSE(not_increasing({5}));
    EXPECT_FALSE(not_increasing({}));
    // Comparisons with NaN are false, so the drop from 0 to -1 goes unnoticed: a false result
    // doesn't prove the values finite.
    EXPECT_FALSE(not_increasing({0, std::nan(""), -1}));
    EXPECT_EQ(minimum_required(), analytics::error::CommandError("MINIMUM is required", 0, 0));
    EXPECT_EQ(maximum_required(), analytics::error::CommandError("MAXIMUM is required", 0, 0));
}

} // namespace
