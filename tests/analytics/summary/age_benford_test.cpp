/*
 * Checks AGE, which sorts records into buckets by the days between a date field and a cutoff, and
 * BENFORD, which compares counts of leading digits with their expected frequencies. The fixtures
 * create small tables whose values sit on bucket edges or are awkward to read digits from. Most
 * tests run a command text and compare its error, column header and rows, with the columns joined
 * by bars; others look at the plan alone. Problems found while planning are checked through the
 * plan's error, and an unreadable date through the error of the run.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analytics/commands/age/age_command_planner.hpp"
#include "analytics/summary/summary_engine.hpp"

namespace {

using analytics::testing::Outcome;
using Lines = std::vector<std::string>;

class AgeTest : public analytics::testing::SummaryEngine {
  protected:
    void SetUp() override {
        // Against the cutoff 2024-01-31 the dates are 30, -5, NULL, 152, 0, 60 and 90 days old, so
        // the bounds 30, 60 and 90 are each hit exactly. Posted is set relative to the current
        // date so that its age is known whatever day the test runs. The table aged already has a
        // column that AGE would add.
        engine.exec("CREATE TABLE t (InvDate DATE, Amount DECIMAL(18,2), Region VARCHAR);"
                    "INSERT INTO t VALUES ('2024-01-01', 100, 'East'), ('2024-02-05', 50, 'West'), "
                    "(NULL, 20, 'East'), ('2023-09-01', 200, 'West'), ('2024-01-31', 10, 'East'), "
                    "('2023-12-02', 40, 'East'), ('2023-11-02', 5, 'West');"
                    "CREATE TABLE recent AS SELECT current_date - 3 AS Posted, 1 AS Age_Days2;"
                    "CREATE TABLE aged (Posted DATE, AGE_DAYS INTEGER)");
    }
};

TEST_F(AgeTest, AddsTheAgeAndBucketToEveryRecordInScope) {
    const Outcome out = run("AGE ON InvDate CUTOFF 20240131 INTERVAL 30,60,90");
    EXPECT_EQ(out.error, "");
    EXPECT_EQ(out.columns, "InvDate|Amount|Region|age_days|age_bucket|age_bucket_sort");
    // A bound belongs to the bucket it opens: 30 days falls in 30-59 and 90 days in 90+. The last
    // column is the bucket's lower bound, with -1 for future dates and -2 for NULL, so that
    // sorting by it gives the order of the buckets.
    EXPECT_EQ(out.rows, (Lines{
                            "2024-01-01|100.00|East|30|30-59 days|30",
                            "2024-02-05|50.00|West|-5|FUTURE_DATED|-1",
                            "NULL|20.00|East|NULL|NULL|-2",
                            "2023-09-01|200.00|West|152|90+ days|90",
                            "2024-01-31|10.00|East|0|0-29 days|0",
                            "2023-12-02|40.00|East|60|60-89 days|60",
                            "2023-11-02|5.00|West|90|90+ days|90",
                        }));

    // Without bounds every record aged 0 or more is one bucket; the scope keeps record order.
    const Outcome scoped = run("AGE ON InvDate CUTOFF '240131' IF Amount >= 40 FIRST 4");
    // FIRST 4 covers the first four records, and the IF then drops the one with amount 20, leaving
    // three. The quoted six-digit cutoff gives the same ages as the eight-digit one.
    EXPECT_EQ(scoped.rows, (Lines{
                               "2024-01-01|100.00|East|30|0+ days|0",
                               "2024-02-05|50.00|West|-5|FUTURE_DATED|-1",
                               "2023-09-01|200.00|West|152|0+ days|0",
                           }));
}

TEST_F(AgeTest, WithoutCutoffAgesToTheEnginesDate) {
    const Outcome out = run("AGE ON Posted INTERVAL 2", "recent");
    ASSERT_EQ(out.error, "");
    ASSERT_EQ(out.rows.size(), 1u);
    // Only the end of the row is compared because the date before it changes daily. The first 1 is
    // the source column Age_Days2, followed by the age 3, its bucket and the lower bound 2.
    EXPECT_TRUE(out.rows[0].ends_with("|1|3|2+ days|2")) << out.rows[0];
}

TEST_F(AgeTest, SubtotalGroupsByBucketThenKey) {
    const Outcome out =
        run("AGE ON InvDate CUTOFF 240131 INTERVAL 30,60,90 SUBTOTAL Amount AMOUNT KEY Region "
            "STATISTICS");
    EXPECT_EQ(out.error, "");
    EXPECT_EQ(out.columns, "age_bucket|row_count|Region|Amount_subtotal|Amount_avg|Amount_min|Amount_max");
    // Rows follow the buckets' numeric order, not the alphabet, so NULL and FUTURE_DATED come
    // first. The 90+ bucket holds 200 and 5: subtotal 205, average 102.5, least 5 and greatest
    // 200.
    EXPECT_EQ(out.rows, (Lines{
                            "NULL|1|East|20.00|20|20.00|20.00",
                            "FUTURE_DATED|1|West|50.00|50|50.00|50.00",
                            "0-29 days|1|East|10.00|10|10.00|10.00",
                            "30-59 days|1|East|100.00|100|100.00|100.00",
                            "60-89 days|1|East|40.00|40|40.00|40.00",
                            "90+ days|2|West|205.00|102.5|5.00|200.00",
                        }));

    const Outcome all = run("AGE ON InvDate CUTOFF 20240131 INTERVAL 60 SUBTOTAL ALL");
    EXPECT_EQ(all.columns, "age_bucket|row_count|Amount_subtotal");
    // SUBTOTAL ALL takes Amount, the one numeric field. With the single bound 60, ages 0 and 30
    // add up to 10 + 100 = 110, and ages 60, 90 and 152 to 40 + 5 + 200 = 245.
    EXPECT_EQ(all.rows,
              (Lines{"NULL|1|20.00", "FUTURE_DATED|1|50.00", "0-59 days|2|110.00", "60+ days|3|245.00"}));
}

TEST_F(AgeTest, BucketCasesFollowTheBounds) {
    using analytics::commands::age_command_planner::bucket_cases;
    // The first text yields the label and the second the sort value. CASE stops at the first
    // match, so each branch needs only its upper bound: an age of 45 fails < 30, passes < 60 and
    // becomes 30-59 days. The NULL test comes first because a NULL age fails the comparisons and
    // would otherwise fall through to ELSE.
    EXPECT_EQ(
        bucket_cases({30, 60, 90}).first,
        "CASE WHEN age_days IS NULL THEN 'NULL' WHEN age_days < 0 THEN 'FUTURE_DATED' WHEN age_days < 30 "
        "THEN '0-29 days' WHEN age_days < 60 THEN '30-59 days' WHEN age_days < 90 THEN '60-89 days' ELSE "
        "'90+ days' END");
    EXPECT_EQ(bucket_cases({30, 60, 90}).second,
              "CASE WHEN age_days IS NULL THEN -2 WHEN age_days < 0 THEN -1 WHEN age_days < 30 THEN 0 WHEN "
              "age_days < 60 THEN 30 WHEN age_days < 90 THEN 60 ELSE 90 END");
    EXPECT_EQ(
        bucket_cases({}).first,
        "CASE WHEN age_days IS NULL THEN 'NULL' WHEN age_days < 0 THEN 'FUTURE_DATED' ELSE '0+ days' END");
    // A bucket's upper end is its next bound less one, and the word day is singular only when that
    // end is 1, so the bound 2 gives 0-1 day and the bound 1 gives 0-0 days.
    EXPECT_NE(bucket_cases({2}).first.find("THEN '0-1 day' ELSE '2+ days'"), std::string::npos);
    EXPECT_NE(bucket_cases({1}).first.find("THEN '0-0 days' ELSE '1+ days'"), std::string::npos);
}

TEST_F(AgeTest, OutputsGoToTheScreenOrAFile) {
    auto file = plan("AGE ON InvDate TO 'aged.CSV' APPEND");
    ASSERT_TRUE(file);
    // The name keeps its case, and the upper-case extension does not stop it from being taken as a
    // file.
    EXPECT_EQ(file->file, "aged.CSV");
    EXPECT_TRUE(file->append);
    EXPECT_EQ(file->command, "AGE");
    auto print = plan("AGE ON InvDate TO PRINT");
    ASSERT_TRUE(print);
    EXPECT_FALSE(print->file);
    EXPECT_FALSE(std::get<analytics::plan::output::Table>(print->planned.output).table);
}

TEST_F(AgeTest, RefusalsNameTheirCause) {
    // An empty error means that the text must be refused but its message is not compared.
    // Positions count characters from 0 with the end excluded, so Nope in AGE ON Nope is at 7..11.
    const struct {
        const char *text;
        const char *table;
        const char *error;
    } cases[] = {
        {"AGE ON InvDate KEY Region", "t", "KEY requires SUBTOTAL (at 0..0)"},
        {"AGE ON InvDate INTERVAL 0,30", "t", "AGE intervals must be positive and increase (at 0..0)"},
        {"AGE ON InvDate INTERVAL 60,30", "t", "AGE intervals must be positive and increase (at 0..0)"},
        {"AGE ON InvDate INTERVAL 30,30", "t", "AGE intervals must be positive and increase (at 0..0)"},
        {"AGE ON Posted", "aged", "AGE adds a 'AGE_DAYS' column; rename the source field first (at 0..0)"},
        {"AGE ON Nope", "t", "Unknown field 'Nope' (at 7..11)"},
        {"AGE ON InvDate SUBTOTAL Amount KEY Nope", "t", "Unknown field 'Nope' (at 35..39)"},
        {"AGE ON InvDate SUBTOTAL Region", "t",
         "AGE SUBTOTAL needs numeric fields; 'Region' is not numeric (at 0..0)"},
        {"AGE ON InvDate FIRST 2 IF Region > 1", "t", ""},
    };
    for (const auto &c : cases) {
        auto planned = plan(c.text, c.table);
        if (*c.error == '\0') {
            EXPECT_FALSE(planned) << c.text;
            continue;
        }
        // The assertion must come before error() is read, which is valid only on a failed plan.
        ASSERT_FALSE(planned) << c.text;
        EXPECT_EQ(planned.error().to_string(), c.error) << c.text;
    }
    // A text the engine cannot read as a date fails when the statement runs.
    EXPECT_NE(run("AGE ON Region").error, "");
}

class BenfordTest : public analytics::testing::SummaryEngine {
  protected:
    void SetUp() override {
        // Price, Real and Whole hold related numbers as decimal, double and integer. Zero, NULL,
        // NaN and infinity have no leading digit and must not be counted.
        engine.exec("CREATE TABLE t AS SELECT CAST(i + 1 AS DOUBLE) AS Amount, 'n' || i AS Name FROM "
                    "range(1000) r(i);"
                    "CREATE TABLE cents (Price DECIMAL(18,2), Real DOUBLE, Whole BIGINT);"
                    "INSERT INTO cents VALUES (0.30, 0.3, 3), (1.20, 1.2, 12), (-123.45, -123.45, -123), "
                    "(0, 0, 0), (NULL, NULL, NULL), (0.03, 0.03, 30), (5, 'NaN', 5), (7, 'inf', 7)");
    }
};

TEST_F(BenfordTest, CountsLeadingDigitsAgainstTheExpectation) {
    // 1 to 1000: digit 1 leads 112 numbers, every other digit 111.
    const Outcome out = run("BENFORD ON Amount");
    EXPECT_EQ(out.error, "");
    EXPECT_EQ(out.columns, "Leading Digits|Actual Count|Expected Count");
    // Digit 1 leads 1, 10 to 19, 100 to 199 and 1000, which is 1 + 10 + 100 + 1 = 112. Its
    // expected count is 1000 * log10(1 + 1/1) = 301.03.
    EXPECT_EQ(out.rows, (Lines{"1|112|301.03", "2|111|176.09", "3|111|124.94", "4|111|96.91", "5|111|79.18",
                               "6|111|66.95", "7|111|57.99", "8|111|51.15", "9|111|45.76"}));

    const Outcome bounded = run("BENFORD Amount LEADING 2 BOUNDS IF Amount < 100");
    EXPECT_EQ(bounded.columns, "Leading Digits|Actual Count|Expected Count|Upper Bound|Lower Bound");
    ASSERT_EQ(bounded.rows.size(), 90u);
    // 99 records: 10 to 99 once each, 1 to 9 count as 10 to 90.
    EXPECT_EQ(bounded.rows.front(), "10|2|4.1|10.04|0");
    EXPECT_EQ(bounded.rows[1], "11|1|3.74|9.43|0");
    EXPECT_EQ(bounded.rows.back(), "99|1|0.43|2.4|0");
}

TEST_F(BenfordTest, ReadsTheDigitsOfDecimalValuesExactly) {
    // 0.3 and 1.2 are not exact in binary: a division by a power of ten lands just below 3 and 12.
    for (const char *field : {"Price", "Real", "Whole"}) {
        const Outcome one = run(std::string("BENFORD ON ") + field, "cents");
        ASSERT_EQ(one.error, "") << field;
        // Four characters cover the digit and its actual count and leave out the expected count.
        // Digit 1 leads 1.20 and -123.45, so the sign is ignored; digit 3 leads 0.30 and 0.03, so
        // leading zeros are skipped. Digit 5 has no match in Real, where that record holds NaN.
        EXPECT_EQ(one.rows[0].substr(0, 4), "1|2|") << field;
        EXPECT_EQ(one.rows[2].substr(0, 4), "3|2|") << field;
        EXPECT_EQ(one.rows[4].substr(0, 4), std::string(field) == "Real" ? "5|0|" : "5|1|") << field;
    }
    const Outcome two = run("BENFORD ON Price LEADING 2", "cents");
    std::vector<std::string> counted;
    for (const auto &row : two.rows) {
        // Groups with no records are still listed, so they are filtered out here, and the expected
        // count after the last bar is cut off.
        if (row.find("|0|") == std::string::npos) {
            counted.push_back(row.substr(0, row.rfind('|')));
        }
    }
    // One-digit values are padded with a zero: 5 counts as 50 and 7 as 70, while 0.30 and 0.03
    // both count as 30.
    EXPECT_EQ(counted, (Lines{"12|2", "30|2", "50|1", "70|1"}));
}

TEST_F(BenfordTest, RefusesFieldsThatAreNotNumbers) {
    auto text = plan("BENFORD ON Name");
    ASSERT_FALSE(text);
    // An existing field of the wrong type is reported at 0..0, while an unknown name carries its
    // place in the text.
    EXPECT_EQ(text.error().to_string(), "BENFORD needs numeric fields; 'Name' is not numeric (at 0..0)");
    auto missing = plan("BENFORD ON Amnt");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().to_string(), "Unknown field 'Amnt' (at 11..15)");
    auto planned = plan("BENFORD ON Amount TO 'b.json' OPEN");
    ASSERT_TRUE(planned);
    EXPECT_EQ(planned->file, "b.json");
    EXPECT_TRUE(planned->open);
}

} // namespace
