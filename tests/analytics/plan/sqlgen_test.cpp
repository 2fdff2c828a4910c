/*
 * Checks the SQL text generated from logical plans and, for most plans, the rows that text returns
 * when the engine runs it over one small table. Plans are nested by hand from nodes, turned into
 * SQL, and read back by record number, so a test sees the order a plan promises and not the order
 * rows happen to arrive in. Exact text is compared only where its shape matters, such as quoting,
 * nesting and the record number column. Expected ids can be worked out from the amounts inserted
 * in SetUp.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "analytics/plan/engine.hpp"
#include "analytics/plan/plan.hpp"
#include "analytics/plan/sqlgen.hpp"

namespace {

// The plain working names: these tables have no field named like one.
std::string to_sql(const analytics::plan::LogicalPlan& plan) {
    // Default WorkingNames yield the `__tessra_` prefix that the expected strings and the readers
    // below spell out, so a change of prefix must be made in all of them.
    return analytics::sqlgen::to_sql(plan, analytics::plan::WorkingNames());
}
std::string create_table_sql(std::string_view select, std::string_view table) {
    return analytics::sqlgen::create_table_sql(select, table, analytics::plan::WorkingNames());
}

using namespace analytics::plan;
using analytics::testing::Engine;

using Rows = std::vector<std::vector<std::optional<std::string>>>;

// GoogleTest builds a new fixture for each test, so each has its own Engine member and SetUp fills
// `t` again.
class SqlgenTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Amounts in stored order: 5, 7, -1, 9, NULL, 3, 3, 8, 2, 4, 6, 1 (record numbers 0 to 11).
        engine.exec(
            "CREATE TABLE t (Id INTEGER, Amount INTEGER);"
            "INSERT INTO t VALUES (0, 5), (1, 7), (2, -1), (3, 9), (4, NULL), (5, 3), (6, 3), (7, 8), "
            "(8, 2), (9, 4), (10, 6), (11, 1)");
    }

    // The table name is passed already quoted and appears in the SQL exactly as written here.
    static LogicalPlan scan() { return node::Scan{"\"main\".\"t\""}; }

    // Record number and Id of each row, in record order.
    Rows numbered(const LogicalPlan& plan) {
        // The outer ORDER BY is needed because a subquery's own order is not guaranteed to
        // survive. It also means a node that reorders rows must renumber them to be seen doing so.
        return engine.rows("SELECT \"__tessra_rn\", Id FROM (" + to_sql(plan) + ") ORDER BY \"__tessra_rn\"");
    }

    std::vector<std::string> ids(const LogicalPlan& plan) {
        std::vector<std::string> out;
        for (const auto& row : numbered(plan)) {
            out.push_back(row[1].value_or("NULL"));
        }
        return out;
    }

    Engine engine;
};

TEST_F(SqlgenTest, ScanNumbersRowsInStoredOrder) {
    EXPECT_EQ(to_sql(scan()), "SELECT rowid AS \"__tessra_rn\", * FROM \"main\".\"t\"");
    const Rows rows = numbered(scan());
    ASSERT_EQ(rows.size(), 12u);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Ids were inserted as 0 to 11, so record number and Id both equal the position.
        EXPECT_EQ(rows[i][0], std::to_string(i));
        EXPECT_EQ(rows[i][1], std::to_string(i));
    }
}

TEST_F(SqlgenTest, ScopeAppliesStartThenWhileThenLimit) {
    struct Case {
        std::uint64_t from_row;
        std::optional<std::string> condition;
        std::optional<std::uint64_t> limit;
        std::vector<std::string> ids;
    } cases[] = {
        {0, "Amount > 0", std::nullopt, {"0", "1"}}, // stops at -1 for good
        {0, "Amount > 0", 1, {"0"}},
        {5, "Amount > 0", 10, {"5", "6", "7", "8", "9", "10", "11"}}, // from record 5 on
        {5, "Amount > 2", 10, {"5", "6", "7"}},                       // cut at the first false from record 5
        {3, "Amount > 0", std::nullopt, {"3"}},                       // NULL ends the run like false
        {4, "Amount > 0", std::nullopt, {}},                          // NULL on the first row: nothing
        {10, std::nullopt, 3, {"10", "11"}},
        {0, std::nullopt, 3, {"0", "1", "2"}},
        {0, std::nullopt, std::nullopt, {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11"}},
    };
    // For start 5 and "Amount > 2", records 5, 6 and 7 hold 3, 3 and 8, and record 8 holds 2,
    // which ends the run. Records 9 and 10 hold 4 and 6 but do not come back, which a plain filter
    // would allow.
    for (const auto& c : cases) {
        const LogicalPlan plan = node::Scope{c.from_row, scan(), c.condition, c.limit};
        EXPECT_EQ(ids(plan), c.ids) << to_sql(plan);
    }
}

TEST_F(SqlgenTest, ScopeWithoutOptionsWrapsItsInputOnce) {
    const LogicalPlan plan = node::Scope{0, scan(), std::nullopt, std::nullopt};
    EXPECT_EQ(to_sql(plan), "SELECT * FROM (SELECT rowid AS \"__tessra_rn\", * FROM \"main\".\"t\")");
}

TEST_F(SqlgenTest, CountsBeyondTheEnginesRangeAreClamped) {
    // This value and 2^63 below both exceed the largest signed 64-bit integer, 2^63 - 1. As a
    // limit it must still let all 12 rows through, and as a start it must lie past the last
    // record.
    constexpr std::uint64_t huge = std::numeric_limits<std::uint64_t>::max();
    const LogicalPlan limited = node::Scope{0, scan(), std::nullopt, huge};
    EXPECT_EQ(ids(limited).size(), 12u) << to_sql(limited);
    const LogicalPlan far = node::Scope{huge, scan(), std::nullopt, std::uint64_t{1} << 63};
    EXPECT_TRUE(ids(far).empty()) << to_sql(far);
}

TEST_F(SqlgenTest, FilterAndProjectKeepTheRecordNumber) {
    const LogicalPlan filtered = node::Filter{scan(), "Amount > 5"};
    // Amounts 7, 9, 8 and 6 pass, and their rows keep the numbers of the input, gaps included.
    EXPECT_EQ(ids(filtered), (std::vector<std::string>{"1", "3", "7", "10"}));
    const LogicalPlan projected = node::Project{filtered, {{"Amount * 2", "Dou\"ble"}, {"Id", "Id"}}};
    EXPECT_TRUE(to_sql(projected).starts_with(
        "SELECT \"__tessra_rn\", Amount * 2 AS \"Dou\"\"ble\", Id AS \"Id\" FROM ("))
        << to_sql(projected);
    // The first row left is record 1 with amount 7, hence 14. The quote inside the field name has
    // to be doubled wherever the name is written.
    EXPECT_EQ(engine.rows("SELECT \"__tessra_rn\", \"Dou\"\"ble\" FROM (" + to_sql(projected) +
                          ") ORDER BY 1 LIMIT 1"),
              (Rows{{"1", "14"}}));
}

TEST_F(SqlgenTest, SortIsStableAndPutsNullsLast) {
    const LogicalPlan ascending = node::Sort{scan(), {SortKey{"Amount", false}}};
    // The two amounts of 3 (records 5 and 6) stay in that order in both directions, and the NULL
    // of record 4 comes last in both.
    EXPECT_EQ(ids(ascending),
              (std::vector<std::string>{"2", "11", "8", "5", "6", "9", "0", "10", "1", "7", "3", "4"}));
    const LogicalPlan descending = node::Sort{scan(), {SortKey{"Amount", true}}};
    EXPECT_EQ(ids(descending),
              (std::vector<std::string>{"3", "7", "1", "10", "0", "9", "5", "6", "8", "11", "2", "4"}));
    // Equal keys keep the order of the input, here the descending order.
    const LogicalPlan by_parity = node::Sort{descending, {SortKey{"Amount % 2 = 0", false}}};
    // False sorts before true, so odd amounts come first: 9, 7, 5, 3, 3, 1, -1, then 8, 6, 4, 2.
    // The NULL amount gives a NULL key and stays last.
    EXPECT_EQ(ids(by_parity),
              (std::vector<std::string>{"3", "1", "0", "5", "6", "11", "2", "7", "10", "9", "8", "4"}));
}

TEST_F(SqlgenTest, AggregatesWithAndWithoutGroups) {
    const LogicalPlan total = node::Aggregate{scan(), {}, {{"count(*)", "COUNT1"}, {"sum(Amount)", "S"}}};
    EXPECT_EQ(to_sql(total), "SELECT count(*) AS \"COUNT1\", sum(Amount) AS \"S\" FROM (SELECT rowid AS "
                             "\"__tessra_rn\", * FROM \"main\".\"t\")");
    // count(*) includes the row with the NULL amount, while sum skips it.
    EXPECT_EQ(engine.rows(to_sql(total)), (Rows{{"12", "47"}}));

    const LogicalPlan grouped = node::Aggregate{scan(), {{"Amount % 3", "R"}}, {{"count(*)", "N"}}};
    // Groups get new record numbers from 0 in key order, with the NULL key last. The remainder
    // takes the sign of the dividend, so -1 forms its own group and is not counted under 2.
    EXPECT_EQ(
        engine.rows("SELECT * FROM (" + to_sql(grouped) + ") ORDER BY 1"),
        (Rows{
            {"0", "-1", "1"}, {"1", "0", "4"}, {"2", "1", "3"}, {"3", "2", "3"}, {"4", std::nullopt, "1"}}));
}

TEST_F(SqlgenTest, CreatedTableDropsTheRecordNumberAndKeepsRecordOrder) {
    const LogicalPlan sorted =
        node::Sort{node::Filter{scan(), "Amount IS NOT NULL"}, {SortKey{"Amount", true}}};
    const std::string create = create_table_sql(to_sql(sorted), "\"main\".\"out\"");
    EXPECT_TRUE(
        create.starts_with("CREATE TABLE \"main\".\"out\" AS SELECT * EXCLUDE (\"__tessra_rn\") FROM ("));
    // The record number is left out of the stored columns but still orders the insert, so the new
    // table's rowid follows the sort.
    EXPECT_TRUE(create.ends_with(") ORDER BY \"__tessra_rn\""));
    engine.exec(create);
    EXPECT_EQ(
        engine.rows("SELECT column_name FROM information_schema.columns WHERE table_name = 'out' ORDER BY "
                    "ordinal_position"),
        (Rows{{"Id"}, {"Amount"}}));
    // Ordering by rowid reads the rows as stored, which is the order a later scan would number
    // them in.
    EXPECT_EQ(engine.rows("SELECT string_agg(CAST(Id AS VARCHAR), ',' ORDER BY rowid) FROM out"),
              (Rows{{"3,7,1,10,0,9,5,6,8,11,2"}}));
}

TEST(SqlgenOrder, OrderListWritesDirectionAndNullsLast) {
    // Keys are written as given: `a` stays bare and `"b"` keeps its quotes, so quoting is up to
    // the caller.
    EXPECT_EQ(analytics::sqlgen::order_list({SortKey{"a", false}, SortKey{"\"b\"", true}}),
              "a ASC NULLS LAST, \"b\" DESC NULLS LAST");
}

} // namespace
