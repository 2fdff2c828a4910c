/*
 * Checks SUMMARIZE, which gives one row per group of keys, and STATISTICS, which lists one figure
 * per row for numeric fields. run delivers headings and rows to compare, plan the refusals and the
 * output target. SUMMARIZE groups neighbouring records with equal keys unless PRESORT gathers
 * equal keys first, so the insert order in the fixture decides the expected rows.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analytics/summary/summary_engine.hpp"

namespace {

using analytics::testing::Outcome;
using Lines = std::vector<std::string>;

// A and B both return after a break, so runs and sorted groups differ. Qty and Name number the
// records, which shows the record a value was taken from.
class SummarizeTest : public analytics::testing::SummaryEngine {
  protected:
    void SetUp() override {
        // Vendor runs in record order: A A | B B | A | B | NULL NULL | C.
        engine.exec("CREATE TABLE t (Vendor VARCHAR, Amount DECIMAL(18,2), Qty INTEGER, Name VARCHAR);"
                    "INSERT INTO t VALUES ('A', 10, 1, 'n0'), ('A', 20, 2, 'n1'), ('B', 5, 3, 'n2'), "
                    "('B', 5, 4, 'n3'), ('A', 30, 5, 'n4'), ('B', 10, 6, 'n5'), (NULL, 8, 7, 'n6'), "
                    "(NULL, 12, 8, 'n7'), ('C', 0, 9, 'n8')");
    }
};

TEST_F(SummarizeTest, GroupsRunsOfEqualKeysInRecordOrder) {
    const Outcome out = run("SUMMARIZE ON Vendor AS V SUBTOTAL Amount");
    EXPECT_EQ(out.error, "");
    EXPECT_EQ(out.columns, "Vendor|COUNT|Amount_SUM");
    EXPECT_EQ(out.rows,
              (Lines{"A|2|30.00", "B|2|10.00", "A|1|30.00", "B|1|10.00", "NULL|2|20.00", "C|1|0.00"}));

    const Outcome sorted = run("SUMMARIZE ON Vendor SUBTOTAL Amount STATISTICS PRESORT");
    EXPECT_EQ(sorted.columns, "Vendor|COUNT|Amount_SUM|Amount_MIN|Amount_MAX|Amount_AVG");
    EXPECT_EQ(sorted.rows, (Lines{"A|3|60.00|10.00|30.00|20", "B|3|20.00|5.00|10.00|6.666666666666667",
                                  "C|1|0.00|0.00|0.00|0", "NULL|2|20.00|8.00|12.00|10"}));
}

TEST_F(SummarizeTest, KeysMayBeExpressionsAndSeveralFields) {
    // A NULL vendor fails the condition too, so only A and B remain. For a, quantities 1 and 2
    // give (1 + 2) * 2 = 6, and quantity 5 gives 10.
    const Outcome out = run("SUMMARIZE ON Lower(Vendor), Qty > 4 SUBTOTAL Qty * 2 PRESORT IF Vendor <> 'C'");
    EXPECT_EQ(out.error, "");
    EXPECT_EQ(out.columns, "Lower(Vendor)|Qty > 4|COUNT|Qty * 2_SUM");
    EXPECT_EQ(out.rows, (Lines{"a|false|2|6", "a|true|1|10", "b|false|2|14", "b|true|1|12"}));
}

TEST_F(SummarizeTest, MedianModeQuartilesDeviationAndPercents) {
    // Quartiles are interpolated: for 10, 20, 30 Q1 is 15.00, halfway between the first two. A has
    // no repeated amount and so no mode. The deviation divides by n - 1. Percents are shares of
    // what is in scope: 3 of 6 records and 60 of 80.
    const Outcome out =
        run("SUMMARIZE ON Vendor SUBTOTAL Amount MODMEDQ STDEV CPERCENT PRESORT IF Vendor <> 'C'");
    EXPECT_EQ(out.error, "");
    EXPECT_EQ(out.columns, "Vendor|COUNT|Amount_SUM|Amount_MEDIAN|Amount_MODE|Amount_Q1|Amount_Q3|"
                           "Amount_STDDEV|CPERCENT|Amount_PERCENT");
    EXPECT_EQ(out.rows, (Lines{"A|3|60.00|20.00|NULL|15.00|25.00|10|50|75",
                               "B|3|20.00|5.00|5.00|5.00|7.50|2.8867513459481287|50|25"}));

    // A total of 0 makes every percentage NULL.
    const Outcome zero = run("SUMMARIZE ON Vendor SUBTOTAL Amount STDEV IF Vendor = 'C'");
    // The first NULL is the deviation, which needs more than one record.
    EXPECT_EQ(zero.rows, (Lines{"C|1|0.00|NULL|NULL"}));
    // Runs are runs of the records in scope: dropping A joins the B records around it.
    const Outcome counted = run("SUMMARIZE ON Vendor CPERCENT IF Qty > 2 AND Qty <> 5");
    EXPECT_EQ(counted.columns, "Vendor|COUNT|CPERCENT");
    EXPECT_EQ(counted.rows, (Lines{"B|3|50", "NULL|2|33.333333333333336", "C|1|16.666666666666668"}));
}

TEST_F(SummarizeTest, OtherFieldsTakeTheGroupsFirstRecord) {
    const Outcome all = run("SUMMARIZE ON vendor SUBTOTAL amount OTHER ALL PRESORT");
    EXPECT_EQ(all.columns, "vendor|COUNT|amount_SUM|Qty|Name");
    EXPECT_EQ(all.rows, (Lines{"A|3|60.00|1|n0", "B|3|20.00|3|n2", "C|1|0.00|9|n8", "NULL|2|20.00|7|n6"}));

    // VENDOR is already the key and adds no column. The first record is the first in scope: Qty >
    // 3 skips n2, so the first B run shows n3.
    const Outcome listed = run("SUMMARIZE ON Vendor OTHER VENDOR, Name IF Qty > 3");
    EXPECT_EQ(listed.columns, "Vendor|COUNT|Name");
    EXPECT_EQ(listed.rows, (Lines{"B|1|n3", "A|1|n4", "B|1|n5", "NULL|2|n6", "C|1|n8"}));
}

TEST_F(SummarizeTest, RunsKeepRecordOrderOverManyGroups) {
    // Enough runs to spread the work over the engine's threads.
    engine.exec("CREATE TABLE many AS SELECT i AS Id, (i // 3) % 7 AS K FROM range(300000) r(i)");
    // Three neighbours share a K and the next three differ, so there are 300000 / 3 = 100000 runs,
    // whose first Ids are 0, 3, 6 and so on.
    const Outcome out = run("SUMMARIZE ON K OTHER Id", "many");
    ASSERT_EQ(out.error, "");
    ASSERT_EQ(out.rows.size(), 100000u);
    // Any row out of order breaks the step of 3. The first row has no predecessor; its NULL
    // comparison leaves it out of the count.
    EXPECT_EQ(engine.scalar("SELECT count(*) FROM (SELECT Id, lag(Id) OVER (ORDER BY rowid) AS before FROM "
                            "out_1) WHERE Id <> before + 3"),
              "0");
}

TEST_F(SummarizeTest, RefusalsNameTheirCause) {
    const struct {
        const char *text;
        const char *error;
    } cases[] = {
        {"SUMMARIZE ON Vendor SUBTOTAL Name",
         "SUBTOTAL requires numeric fields or expressions: Name (at 0..0)"},
        {"SUMMARIZE ON Vendr", "Unknown field or variable 'Vendr'. Did you mean 'Vendor'? (at 13..18)"},
        {"SUMMARIZE ON Vendor OTHER Nme",
         "Unknown field or variable 'Nme'. Did you mean 'Name'? (at 26..29)"},
        {"SUMMARIZE ON Vendor TO PRINT", "Printing is not supported; use SCREEN or an output file (at 0..0)"},
        {"SUMMARIZE ON Vendor OPEN", "OPEN requires an output table (at 0..0)"},
        {"SUMMARIZE ON Vendor APPEND", "APPEND requires an output table or file (at 0..0)"},
        {"SUMMARIZE ON Vendor TO 'a/b.FIL'", "Use a .FIL table name without a filesystem path, at most 64 "
                                             "letters, digits or underscores (at 0..0)"},
    };
    for (const auto &c : cases) {
        auto planned = plan(c.text);
        ASSERT_FALSE(planned) << c.text;
        EXPECT_EQ(planned.error().to_string(), c.error) << c.text;
    }
    // With a table as target, OPEN and APPEND are accepted. The extension is recognised in lower
    // case too and cut from the name.
    auto named = plan("SUMMARIZE ON Vendor TO 'Totals.fil' OPEN APPEND");
    ASSERT_TRUE(named);
    EXPECT_EQ(std::get<analytics::plan::output::Table>(named->planned.output).table, "Totals");
}

class StatisticsTest : public analytics::testing::SummaryEngine {
  protected:
    void SetUp() override {
        engine.exec("CREATE TABLE t (Amount DOUBLE, Name VARCHAR, Qty BIGINT);"
                    "INSERT INTO t VALUES (9, 'a', 1), (9, 'b', 2), (5, 'c', 2), (NULL, 'd', 3), (2, 'e', 4);"
                    "CREATE TABLE words (Name VARCHAR)");
    }
};

TEST_F(StatisticsTest, ListsTheStatisticsAndTheExtremes) {
    // Count skips the NULL, so Avg is 25 / 4. Equal values take one place each among the extremes,
    // and with four amounts the fifth place is NULL.
    const Outcome out = run("STATISTICS ON Amount");
    EXPECT_EQ(out.error, "");
    EXPECT_EQ(out.columns, "Statistic|Amount");
    EXPECT_EQ(out.rows, (Lines{"Count|4", "Sum|25", "Min|2", "Max|9", "Avg|6.25", "Median|7", "Mode|9",
                               "High 1|9", "High 2|9", "High 3|5", "High 4|2", "High 5|NULL", "Low 1|2",
                               "Low 2|5", "Low 3|9", "Low 4|9", "Low 5|NULL"}));
}

TEST_F(StatisticsTest, OptionsAddRowsInAFixedOrder) {
    // The row order doesn't follow the typed options. The repeated AMOUNT is dropped, and qty
    // takes the table's spelling. Midhinge is the mean of the quartiles: (4.25 + 9) / 2 = 6.625.
    const Outcome out =
        run("STATISTICS ON Amount, qty, AMOUNT VARIANCE DISTINCTCOUNT NUMBER 2 MODMEDQ NULLCOUNT STD");
    EXPECT_EQ(out.error, "");
    EXPECT_EQ(out.columns, "Statistic|Amount|Qty");
    EXPECT_EQ(out.rows,
              (Lines{"Count|4|5", "Sum|25|12", "Min|2|1", "Max|9|4", "Avg|6.25|2.4", "Median|7|2", "Mode|9|2",
                     "NullCount|1|0", "DistinctCount|3|4", "Stddev|3.4034296427770228|1.140175425099138",
                     "Variance|11.583333333333334|1.3", "Q1|4.25|2", "Q3|9|3", "Midhinge|6.625|2.5",
                     "High 1|9|4", "High 2|9|3", "Low 1|2|1", "Low 2|5|2"}));
}

TEST_F(StatisticsTest, AllTakesTheNumericColumnsAndNumberIsCapped) {
    // NUMBER is cut to 100: 7 fixed rows, 100 highs and 100 lows make 207, so index 106 is the
    // last high and 107 the first low.
    const Outcome all = run("STATISTICS ALL NUMBER 1000 IF Qty > 1");
    EXPECT_EQ(all.columns, "Statistic|Amount|Qty");
    ASSERT_EQ(all.rows.size(), 207u);
    EXPECT_EQ(all.rows[0], "Count|3|4");
    EXPECT_EQ(all.rows[106], "High 100|NULL|NULL");
    EXPECT_EQ(all.rows[107], "Low 1|2|2");
}

TEST_F(StatisticsTest, RefusesWhatIsNotNumeric) {
    auto none = plan("STATISTICS ALL", "words");
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().to_string(), "STATISTICS needs numeric fields (at 0..0)");
    // One text field refuses the whole command, even beside a numeric one.
    auto text = plan("STATISTICS ON Amount, name");
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error().to_string(), "STATISTICS needs numeric fields; 'name' is not numeric (at 0..0)");
    auto missing = plan("STATISTICS ON Amnt");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().to_string(), "Unknown field 'Amnt' (at 14..18)");
}

} // namespace
