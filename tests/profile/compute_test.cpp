/*
 * Runs profile computation against real tables and checks the statistics of each column kind:
 * numeric, categorical, date and boolean. A test creates its table with run, then compute_of
 * gathers the columns and row count and hands both to compute. The expected numbers follow from
 * the few rows inserted, so changing a row means working them out again. Two further tests need no
 * database: they check how a type name selects the kind and how a signature is put together.
 */
#include <gtest/gtest.h>

#include "profile/profile.hpp"

namespace {

using namespace profile;

class ProfileCompute : public ::testing::Test {
  protected:
    void SetUp() override {
        auto database = db::Database::open("");
        ASSERT_TRUE(database.has_value());
        conn = *(*database)->connect();
    }
    void run(const std::string& sql) {
        auto r = conn.execute(sql);
        ASSERT_TRUE(r.has_value()) << r.error().message;
    }
    // The ASSERT_ macros need a function that returns void, so failures here are recorded with
    // EXPECT_ and a failed compute yields an empty profile.
    TableProfile compute_of(const std::string& table) {
        auto cols = query::columns(conn, table);
        EXPECT_TRUE(cols.has_value());
        auto rows = query::row_count(conn, table);
        EXPECT_TRUE(rows.has_value());
        auto p = compute(conn, TableRef::parse(table), *cols, *rows);
        EXPECT_TRUE(p.has_value()) << (p ? "" : p.error().message);
        return p.value_or(TableProfile{});
    }
    db::Connection conn;
};

TEST(ProfileKind, FromTypeNameAlone) {
    // Case and outer spaces do not matter, and neither do parameters such as (18,2). A type that
    // merely contains a numeric name is not numeric: INTEGER[] and STRUCT(a INTEGER) are
    // categorical, and so is TIME, which has no date in it.
    const std::vector<std::pair<std::string, Kind>> cases{
        {"DECIMAL(18,2)", Kind::numeric},
        {" bigint ", Kind::numeric},
        {"INT", Kind::numeric},
        {"DOUBLE", Kind::numeric},
        {"TIMESTAMP WITH TIME ZONE", Kind::date},
        {"TIMESTAMP_NS", Kind::date},
        {"DATE", Kind::date},
        {"TIME", Kind::categorical},
        {"VARCHAR", Kind::categorical},
        {"BOOLEAN", Kind::boolean},
        {"INTEGER[]", Kind::categorical},
        {"STRUCT(a INTEGER)", Kind::categorical},
        {"UUID", Kind::categorical},
    };
    for (const auto& [type, kind] : cases) {
        EXPECT_EQ(kind_of(type), kind) << type;
    }
}

TEST(ProfileSignature, RowCountAndColumns) {
    // The row count is part of the text, so adding a row changes the signature even when the
    // columns stay the same.
    EXPECT_EQ(signature(3, {{"amount", "DOUBLE"}, {"memo", "VARCHAR"}}), "3|amount:DOUBLE,memo:VARCHAR");
    EXPECT_EQ(signature(0, {}), "0|");
}

TEST_F(ProfileCompute, NumericHistogramSpansFirstToNinetyNinthPercentile) {
    // The upper bound of range is exclusive, so n runs from 1 to 1000: the sum is 1000 * 1001 / 2
    // = 500500 and the mean 500.5.
    run("CREATE TABLE t AS SELECT range::INTEGER AS n FROM range(1, 1001)");
    const auto p = compute_of("t");
    ASSERT_EQ(p.columns.size(), 1u);
    const auto& s = std::get<NumericStats>(p.columns[0].stats);
    EXPECT_EQ(s.count, 1000u);
    EXPECT_EQ(s.null_count, 0u);
    EXPECT_DOUBLE_EQ(s.mean, 500.5);
    EXPECT_DOUBLE_EQ(s.sum, 500500);
    EXPECT_DOUBLE_EQ(s.min, 1);
    EXPECT_DOUBLE_EQ(s.max, 1000);
    ASSERT_EQ(s.histogram.size(), 20u);
    std::uint64_t binned = 0;
    for (std::size_t i = 0; i < 20; ++i) {
        // Each bin has to end where the next one starts; the last has no successor to compare
        // with.
        if (i + 1 < 20) {
            EXPECT_DOUBLE_EQ(s.histogram[i].bin_end, s.histogram[i + 1].bin_start);
        }
        binned += s.histogram[i].count;
    }
    // The percentiles are interpolated between the sorted values: 1 + 0.01 * 999 = 10.99 and 1 +
    // 0.99 * 999 = 990.01. The bins therefore miss 1 to 10 and 991 to 1000, twenty values of the
    // thousand.
    EXPECT_NEAR(s.histogram.front().bin_start, 10.99, 1e-9);
    EXPECT_NEAR(s.histogram.back().bin_end, 990.01, 1e-9);
    EXPECT_EQ(binned, 980u); // 11..990: values outside the percentiles fall into no bin
}

TEST_F(ProfileCompute, DegenerateAndEmptyNumericColumns) {
    run("CREATE TABLE t(five DOUBLE, nothing BIGINT, neg INTEGER);"
        "INSERT INTO t VALUES (5, NULL, -1), (5, NULL, 0), (5, NULL, 0), (NULL, NULL, 2)");
    const auto p = compute_of("t");
    const auto& five = std::get<NumericStats>(p.columns[0].stats);
    // With both percentiles at 5 there is no width to divide, so one bin that starts and ends at 5
    // takes all three values.
    ASSERT_EQ(five.histogram.size(), 1u);
    EXPECT_EQ(five.histogram[0], (Bin{5, 5, 3}));
    EXPECT_EQ(five.null_count, 1u);
    const auto& nothing = std::get<NumericStats>(p.columns[1].stats);
    // A column of nothing but NULL has plain zeros for its statistics and no bins; only
    // null_count, here 4, is set.
    EXPECT_EQ(nothing, (NumericStats{0, 4, 0, 0, 0, 0, 0, 0, 0, 0, {}}));
    const auto& neg = std::get<NumericStats>(p.columns[2].stats);
    EXPECT_EQ(neg.zero_count, 2u);
    EXPECT_EQ(neg.negative_count, 1u);
}

TEST_F(ProfileCompute, TopValuesWithPercentagesUnlessAllDistinct) {
    run("CREATE TABLE t(memo VARCHAR, id VARCHAR, \"say \"\"hi\"\"\" VARCHAR, none VARCHAR);"
        "INSERT INTO t VALUES ('b', '1', 'x', NULL), ('a', '2', 'x', NULL), ('b', '3', 'y', NULL), (NULL, "
        "'4', 'y', NULL)");
    const auto p = compute_of("t");
    const auto& memo = std::get<CategoricalStats>(p.columns[0].stats);
    EXPECT_EQ(memo.count, 3u);
    EXPECT_EQ(memo.null_count, 1u);
    EXPECT_EQ(memo.distinct_count, 2u);
    // Percentages are shares of the values that are not NULL, rounded to two places: 2 of 3 is
    // 66.67, where 2 of all 4 rows would be 50.
    EXPECT_EQ(memo.top_values, (std::vector<TopValue>{{"b", 2, 66.67}, {"a", 1, 33.33}}));
    // Four values, all different: a ranking would say nothing, so the list stays empty.
    EXPECT_TRUE(std::get<CategoricalStats>(p.columns[1].stats).top_values.empty());
    // The quotes doubled in the SQL are single again in the name, so the name must be quoted anew
    // wherever it goes into a query.
    EXPECT_EQ(p.columns[2].column, "say \"hi\"");
    // Equal counts come in text order.
    EXPECT_EQ(std::get<CategoricalStats>(p.columns[2].stats).top_values,
              (std::vector<TopValue>{{"x", 2, 50}, {"y", 2, 50}}));
    EXPECT_EQ(std::get<CategoricalStats>(p.columns[3].stats), (CategoricalStats{0, 4, 0, {}}));
}

TEST_F(ProfileCompute, DatePeriodsByMonthOrByYear) {
    run("CREATE TABLE t(months DATE, years TIMESTAMP, none DATE);"
        "INSERT INTO t VALUES ('2020-01-15', '2020-01-15 10:00:00', NULL), ('2023-01-20', '2023-02-01 "
        "00:00:00', NULL),"
        "('2020-01-31', NULL, NULL)");
    const auto p = compute_of("t");
    const auto& months = std::get<DateStats>(p.columns[0].stats);
    EXPECT_EQ(months.min, "2020-01-15");
    EXPECT_EQ(months.max, "2023-01-20");
    // January 2020 to January 2023 is 36 months and is still counted by month. Months without rows
    // are left out instead of being listed with 0.
    EXPECT_EQ(months.by_month, (std::vector<PeriodCount>{{"2020-01", 2}, {"2023-01", 1}}));
    const auto& years = std::get<DateStats>(p.columns[1].stats);
    EXPECT_EQ(years.min, "2020-01-15 10:00:00");
    // January 2020 to February 2023 is 37 months, just enough to switch to years. The field is
    // still by_month, but its periods are now years.
    EXPECT_EQ(years.by_month, (std::vector<PeriodCount>{{"2020", 1}, {"2023", 1}}));
    EXPECT_EQ(years.null_count, 1u);
    EXPECT_EQ(std::get<DateStats>(p.columns[2].stats), (DateStats{0, 3, "", "", {}}));
}

TEST_F(ProfileCompute, BooleansAddUpToTheRowCount) {
    run("CREATE TABLE t(flag BOOLEAN); INSERT INTO t VALUES (true), (false), (true), (NULL)");
    const auto p = compute_of("t");
    EXPECT_EQ(std::get<BooleanStats>(p.columns[0].stats), (BooleanStats{2, 1, 1}));
    EXPECT_EQ(p.row_count, 4u);
    EXPECT_EQ(p.table, "t");
    EXPECT_GT(p.generated_at, 0u);
}

} // namespace
