/*
 * Checks PIVOT and CROSSTAB, which turn the values of column fields into result columns. Tests
 * compare the joined headings and rows from run, or the generated SQL or refusal from plan. The
 * headings come from the data, so planning depends on the filled tables and on the IF condition.
 * The commands treat gaps differently: PIVOT shows an empty count as NULL and a NULL key as
 * (blank), while CROSSTAB shows 0 and NULL. Helpers of the PIVOT planner are also called directly.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analytics/commands/pivot/pivot_command_planner.hpp"
#include "analytics/summary/summary_engine.hpp"

namespace {

using analytics::testing::Outcome;
using Lines = std::vector<std::string>;

// Replaces the first {} of the pattern, so two refusals can share one long text. The pattern must
// contain {}: otherwise find gives npos and replace throws std::out_of_range.
std::string text_with(std::string pattern, const std::string &words) {
    return pattern.replace(pattern.find("{}"), 2, words);
}

struct Refusal {
    std::string text;
    std::string error;
};

// Region, Product and FY each hold one NULL, so (blank) turns up in rows and columns. The table
// named has a field called like a generated column, and wide has 1001 different V, one more than
// PIVOT accepts.
class PivotTest : public analytics::testing::SummaryEngine {
  protected:
    void SetUp() override {
        engine.exec(
            "CREATE TABLE t (Region VARCHAR, Product VARCHAR, FY INTEGER, Amount DECIMAL(18,2), Day DATE, "
            "Tag BLOB);"
            "INSERT INTO t VALUES ('North', 'X', 2023, 10, '2024-01-05', NULL), "
            "('North', 'Y', 2023, 20, '2024-01-03', NULL), ('North', 'X', 2024, 30, NULL, NULL), "
            "('South', 'X', 2024, 40, '2024-02-01', NULL), ('South', NULL, 2023, 50, NULL, NULL), "
            "(NULL, 'Y', NULL, 60, NULL, NULL);"
            "CREATE TABLE named (\"Row Type\" VARCHAR, Amount INTEGER);"
            "INSERT INTO named VALUES ('a', 1);"
            "CREATE TABLE wide AS SELECT i % 2 AS G, i AS V, i % 7 AS W FROM range(1001) r(i)");
    }
};

TEST_F(PivotTest, RowsWithSubtotalsAndAGrandTotal) {
    const Outcome one = run("PIVOT ROWS Region VALUES SUM(Amount)");
    EXPECT_EQ(one.error, "");
    EXPECT_EQ(one.columns, "Region|Sum of Amount|Row Type|Level");
    EXPECT_EQ(one.rows, (Lines{"North|60.00|Detail|1", "South|90.00|Detail|1", "(blank)|60.00|Detail|1",
                               "Grand Total|210.00|Grand Total|0"}));

    // The repeated region is dropped, whatever its case. A Subtotal row has NULL under Product,
    // while a real NULL product reads (blank), so the two stay distinct. Level is the number of
    // row fields grouped by: 2, 1 or 0.
    const Outcome two = run("PIVOT ROWS Region, Product, region VALUES SUM(Amount) AS 'Total', MIN(Day)");
    EXPECT_EQ(two.columns, "Region|Product|Total|Min of Day|Row Type|Level");
    EXPECT_EQ(two.rows, (Lines{"North|NULL|60.00|2024-01-03|Subtotal|1", "North|X|40.00|2024-01-05|Detail|2",
                               "North|Y|20.00|2024-01-03|Detail|2", "South|NULL|90.00|2024-02-01|Subtotal|1",
                               "South|X|40.00|2024-02-01|Detail|2", "South|(blank)|50.00|NULL|Detail|2",
                               "(blank)|NULL|60.00|NULL|Subtotal|1", "(blank)|Y|60.00|NULL|Detail|2",
                               "Grand Total|NULL|210.00|2024-01-03|Grand Total|0"}));

    const Outcome details =
        run("PIVOT ROWS Region, Product VALUES COUNT NOSUBTOTALS NOGRANDTOTAL IF FY = 2023");
    EXPECT_EQ(details.rows, (Lines{"North|X|1|Detail|2", "North|Y|1|Detail|2", "South|(blank)|1|Detail|2"}));
}

TEST_F(PivotTest, ColumnsSpreadTheValuesOfTheColumnFields) {
    const Outcome out = run("PIVOT ROWS Region COLUMNS FY VALUES SUM(Amount)");
    EXPECT_EQ(out.error, "");
    EXPECT_EQ(out.columns, "Region|2023|2024|(blank)|Grand Total|Row Type|Level");
    EXPECT_EQ(out.rows,
              (Lines{"North|30.00|30.00|NULL|60.00|Detail|1", "South|50.00|40.00|NULL|90.00|Detail|1",
                     "(blank)|NULL|NULL|60.00|60.00|Detail|1",
                     "Grand Total|80.00|70.00|60.00|210.00|Grand Total|0"}));

    // An empty cell of a count is NULL, a count of a field whose records are all NULL 0.
    const Outcome two =
        run("PIVOT COLUMNS FY VALUES COUNT, COUNT(Day) ROWS Region NOGRANDTOTAL IF Region <> 'South'");
    // Region <> 'South' isn't true for a NULL region either, so the one record without FY is out
    // of scope and no (blank) column appears. NOGRANDTOTAL removes the total column as well as the
    // total row.
    EXPECT_EQ(two.columns,
              "Region|2023 | Count|2023 | Count of Day|2024 | Count|2024 | Count of Day|Row Type|Level");
    EXPECT_EQ(two.rows, (Lines{"North|2|2|1|0|Detail|1"}));
}

TEST_F(PivotTest, SeveralColumnFieldsGetSubtotalColumns) {
    const Outcome out =
        run("PIVOT ROWS Region COLUMNS FY, Product VALUES SUM(Amount) NOSUBTOTALS IF Region <> 'x'");
    EXPECT_EQ(out.columns, "Region|2023 | X|2023 | Y|2023 | (blank)|2024 | X|Grand Total|Row Type|Level");

    // Only combinations that occur become columns, so 2024 has no Y. Each FY still gets its Total
    // column, even with a single product.
    const Outcome totals = run("PIVOT ROWS Region COLUMNS FY, Product VALUES SUM(Amount)");
    EXPECT_EQ(totals.columns,
              "Region|2023 | X|2023 | Y|2023 | (blank)|2023 Total|2024 | X|2024 Total|(blank) | "
              "Y|(blank) Total|Grand Total|Row Type|Level");
    EXPECT_EQ(totals.rows[1], "South|NULL|NULL|50.00|50.00|40.00|40.00|NULL|NULL|90.00|Detail|1");
    EXPECT_EQ(totals.rows[3],
              "Grand Total|10.00|20.00|50.00|80.00|70.00|70.00|60.00|60.00|210.00|Grand Total|0");
}

TEST_F(PivotTest, NamesAreMadeUnique) {
    // The row field is named first and keeps its name; the generated column takes the suffix.
    const Outcome out = run("PIVOT ROWS [Row Type] VALUES SUM(Amount), SUM(Amount)", "named");
    EXPECT_EQ(out.columns, "Row Type|Sum of Amount|Sum of Amount (2)|Row Type (2)|Level");

    // Names ignores case: TOTAL and TOTAL (2) are both taken, so 3 is the first free number. take
    // also records what it returns, so the result for level depends on the call for Level before
    // it.
    analytics::commands::pivot_command_planner::Names names{{"Total", "total (2)"}};
    EXPECT_EQ(names.take("TOTAL"), "TOTAL (3)");
    EXPECT_EQ(names.take("Level"), "Level");
    EXPECT_EQ(names.take("level"), "level (2)");
}

TEST_F(PivotTest, AnEmptyInputKeepsOnlyTheGrandTotal) {
    // No record in scope means no FY values and no columns for them; the total row still comes,
    // and its sum over nothing is NULL.
    const Outcome out = run("PIVOT ROWS Region COLUMNS FY VALUES SUM(Amount) IF Amount > 1000");
    EXPECT_EQ(out.columns, "Region|Grand Total|Row Type|Level");
    EXPECT_EQ(out.rows, (Lines{"Grand Total|NULL|Grand Total|0"}));
    const Outcome none = run("PIVOT ROWS Region COLUMNS FY VALUES SUM(Amount) IF Amount > 1000 NOGRANDTOTAL");
    EXPECT_EQ(none.columns, "Region|Row Type|Level");
    EXPECT_EQ(none.rows, Lines{});
}

TEST_F(PivotTest, AtMostAThousandColumnCombinations) {
    // Planned only: the engine takes seconds over a thousand filtered aggregates in grouping sets.
    auto thousand = plan("PIVOT ROWS G COLUMNS V VALUES COUNT IF V < 1000", "wide");
    ASSERT_TRUE(thousand) << thousand.error().to_string();
    const auto &sql = std::get<analytics::plan::node::Sql>(thousand->planned.plan.node).sql;
    // Each value column has an alias starting with __v, so counting aliases counts columns: 1000
    // for V plus the Grand Total. The search resumes at at + 1, or it would find the same hit
    // forever.
    std::size_t columns = 0;
    for (auto at = sql.find(" AS __v"); at != std::string::npos; at = sql.find(" AS __v", at + 1)) {
        ++columns;
    }
    EXPECT_EQ(columns, 1001u);
    EXPECT_NE(sql.find("\"999\""), std::string::npos);

    const std::string too_many =
        "PIVOT: the COLUMNS {} more than 1000 different values. Choose a field with fewer "
        "values, or move it to ROWS. (at 0..0)";
    // Unfiltered, V has 1001 values. W is V % 7 and adds no new combinations, so the second
    // command also fails at 1001 and only the wording changes.
    auto one = plan("PIVOT ROWS G COLUMNS V VALUES COUNT", "wide");
    ASSERT_FALSE(one);
    EXPECT_EQ(one.error().to_string(), text_with(too_many, "field has"));
    auto two = plan("PIVOT ROWS G COLUMNS W, V VALUES COUNT", "wide");
    ASSERT_FALSE(two);
    EXPECT_EQ(two.error().to_string(), text_with(too_many, "fields have, together,"));
}

TEST_F(PivotTest, ValueColumnsFilterOnTheTextOfTheColumnValues) {
    auto planned = plan("PIVOT ROWS Region COLUMNS FY VALUES COUNT");
    ASSERT_TRUE(planned);
    const auto &sql = std::get<analytics::plan::node::Sql>(planned->planned.plan.node).sql;
    // FY is an integer but is compared as text. NULLIF turns a count of 0 into the NULL of an
    // empty cell.
    EXPECT_NE(sql.find("NULLIF(count(*) FILTER (WHERE CAST(\"FY\" AS VARCHAR) = '2023'), 0) AS __v0"),
              std::string::npos)
        << sql;
    using analytics::commands::pivot_command_planner::value_conditions;
    // Values and fields pair up by position. nullopt stands for NULL and needs IS NULL, since =
    // isn't true for NULL; the quote in O'Brien is doubled to stay inside the literal.
    EXPECT_EQ(value_conditions({std::nullopt, "O'Brien"}, {"A", "B"}),
              (Lines{"A IS NULL", "CAST(B AS VARCHAR) = 'O''Brien'"}));
    // A value without a matching field is ignored.
    EXPECT_EQ(value_conditions({"1", "2"}, {"A"}), Lines{"CAST(A AS VARCHAR) = '1'"});
    EXPECT_EQ(analytics::commands::pivot_command_planner::unquote("\"a\"\"b\""), "a\"b");
    // A lone quote can't both open and close a name, so it is returned unchanged.
    EXPECT_EQ(analytics::commands::pivot_command_planner::unquote("\""), "\"");
}

TEST_F(PivotTest, RefusalsNameTheirCause) {
    // AVG(Day) is refused although MIN(Day) works above: dates can be ordered but not averaged
    // here. The BLOB field fails even for MAX.
    for (const Refusal &c : {
             Refusal{"PIVOT ROWS Region COLUMNS region VALUES COUNT",
                     "PIVOT: 'Region' can't be both a row and a column field (at 0..0)"},
             Refusal{"PIVOT ROWS Product VALUES SUM(Region)",
                     "PIVOT: SUM needs a numeric field; 'Region' is text (at 0..0)"},
             Refusal{"PIVOT ROWS Product VALUES AVG(Day)",
                     "PIVOT: AVG needs a numeric field; 'Day' is date (at 0..0)"},
             Refusal{"PIVOT ROWS Product VALUES MAX(Tag)",
                     "PIVOT: 'Tag' has a type that can't be aggregated (at 0..0)"},
             Refusal{"PIVOT ROWS Regio VALUES COUNT", "Unknown field 'Regio' (at 11..16)"},
             Refusal{"PIVOT ROWS Region COLUMNS Yr VALUES COUNT", "Unknown field 'Yr' (at 26..28)"},
             Refusal{"PIVOT ROWS Region VALUES SUM(Amt)", "Unknown field or variable 'Amt' (field names with "
                                                          "spaces go in brackets: [Txn Date]) (at 29..32)"},
         }) {
        auto planned = plan(c.text);
        ASSERT_FALSE(planned) << c.text;
        EXPECT_EQ(planned.error().to_string(), c.error) << c.text;
    }
}

class CrossTabTest : public analytics::testing::SummaryEngine {
  protected:
    void SetUp() override {
        engine.exec(
            "CREATE TABLE t (Region VARCHAR, Product VARCHAR, FY INTEGER, Amount DECIMAL(18,2), Name "
            "VARCHAR);"
            "INSERT INTO t VALUES ('South', 'X', 2024, 40, 'a'), ('North', 'X', 2023, 10, 'b'), "
            "('North', 'Y', 2023, 20, 'c'), ('North', 'X', 2024, 30, 'd'), (NULL, 'Y', 2023, 60, 'e');"
            "CREATE TABLE words (Region VARCHAR, FY VARCHAR)");
    }
};

TEST_F(CrossTabTest, SpreadsCountsAndSumsOverTheColumnValues) {
    const Outcome count = run("CROSSTAB ON Region COLUMNS FY COUNT");
    EXPECT_EQ(count.error, "");
    EXPECT_EQ(count.columns, "Region|2023_COUNT|2024_COUNT");
    // South has no 2023 record and counts 0, where PIVOT would show NULL.
    EXPECT_EQ(count.rows, (Lines{"North|2|1", "South|0|1", "NULL|1|0"}));

    // Leaving out the amount 10 empties North, X in 2023: the count is 0 but the sum NULL. COUNT
    // comes first in each group, though typed last.
    const Outcome both = run("CROSS_TAB Region, Product COLUMNS FY SUBTOTAL Amount COUNT IF Amount > 10");
    EXPECT_EQ(both.columns, "Region|Product|2023_COUNT|2023_Amount_SUM|2024_COUNT|2024_Amount_SUM");
    EXPECT_EQ(both.rows, (Lines{"North|X|0|NULL|1|30.00", "North|Y|1|20.00|0|NULL", "South|X|0|NULL|1|40.00",
                                "NULL|Y|1|60.00|0|NULL"}));

    // ALL includes FY itself, although it also spreads the columns. The first three records hold
    // both years, so both groups of columns appear.
    const Outcome sums = run("CROSSTAB Region COLUMNS FY SUBTOTAL ALL FIRST 3 TO 'x' LOCAL");
    EXPECT_EQ(sums.columns, "Region|2023_FY_SUM|2023_Amount_SUM|2024_FY_SUM|2024_Amount_SUM");
}

TEST_F(CrossTabTest, RefusalsNameTheirCause) {
    // COLUMNS takes a field and no expression: FY + 1 is looked up whole as a name, at 24..30. The
    // messages say CROSS_TAB even when CROSSTAB was typed.
    for (const Refusal &c : {
             Refusal{"CROSSTAB Region COLUMNS FY", "CROSS_TAB needs COUNT or SUBTOTAL (at 0..0)"},
             Refusal{"CROSSTAB Region COLUMNS Region COUNT",
                     "CROSS_TAB COLUMNS field can't also be a row field (at 0..0)"},
             Refusal{"CROSSTAB Region COLUMNS region COUNT",
                     "CROSS_TAB COLUMNS field can't also be a row field (at 0..0)"},
             Refusal{"CROSSTAB Region COLUMNS FY SUBTOTAL Name",
                     "CROSS_TAB SUBTOTAL needs numeric fields; 'Name' is not numeric (at 0..0)"},
             Refusal{"CROSSTAB Region COLUMNS FY + 1 COUNT", "Unknown field 'FY + 1' (at 24..30)"},
             Refusal{"CROSSTAB Regio COLUMNS FY COUNT", "Unknown field 'Regio' (at 9..14)"},
         }) {
        auto planned = plan(c.text);
        ASSERT_FALSE(planned) << c.text;
        EXPECT_EQ(planned.error().to_string(), c.error) << c.text;
    }
    // With only text fields ALL finds nothing to sum, which ends in the same refusal as giving
    // neither COUNT nor SUBTOTAL.
    auto none = plan("CROSSTAB Region COLUMNS FY SUBTOTAL ALL", "words");
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().to_string(), "CROSS_TAB needs COUNT or SUBTOTAL (at 0..0)");
}

} // namespace
