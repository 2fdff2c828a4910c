// The helper functions of the command planners, and what a plan holds where the executor's run
// cannot show it. Whole command runs are in the case files (tests/analytics/cases).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "analytics/lang/commands/dispatch.hpp"
#include "analytics/plan/commands/age/age_command_planner.hpp"
#include "analytics/plan/commands/calculate/calculate_command_planner.hpp"
#include "analytics/plan/commands/command_plan.hpp"
#include "analytics/plan/commands/pivot/pivot_command_planner.hpp"
#include "analytics/plan/commands/stratify/stratify_command_planner.hpp"
#include "analytics/plan/engine.hpp"
#include "analytics/plan/sqlgen.hpp"

namespace {

namespace commands = analytics::commands;
namespace plan = analytics::plan;
using analytics::binder::Ty;
using Lines = std::vector<std::string>;

// bucket_cases returns two CASE expressions with the same tests: first gives the label, second a
// number to order by. The test for NULL must lead, because no comparison with NULL is true and
// such a row would otherwise fall through to the last bucket. An age of 45 fails age_days < 30,
// passes age_days < 60 and gets '30-59 days' with the number 30.
TEST(AgePlanner, BucketCasesFollowTheBounds) {
    using commands::age_command_planner::bucket_cases;
    EXPECT_EQ(
        bucket_cases({30, 60, 90}).first,
        "CASE WHEN age_days IS NULL THEN 'NULL' WHEN age_days < 0 THEN 'FUTURE_DATED' WHEN age_days < 30 "
        "THEN '0-29 days' WHEN age_days < 60 THEN '30-59 days' WHEN age_days < 90 THEN '60-89 days' ELSE "
        "'90+ days' END");
    // Each number is the lower bound of its bucket, with -2 and -1 placing the missing and future
    // dates ahead of 0. The labels could not do this, since they would sort as text.
    EXPECT_EQ(bucket_cases({30, 60, 90}).second,
              "CASE WHEN age_days IS NULL THEN -2 WHEN age_days < 0 THEN -1 WHEN age_days < 30 THEN 0 WHEN "
              "age_days < 60 THEN 30 WHEN age_days < 90 THEN 60 ELSE 90 END");
    EXPECT_EQ(
        bucket_cases({}).first,
        "CASE WHEN age_days IS NULL THEN 'NULL' WHEN age_days < 0 THEN 'FUTURE_DATED' ELSE '0+ days' END");
    // A label ends one below the next bound, so the bound 2 gives 0-1. The unit is singular only
    // when that end is 1; 0-0 keeps the plural.
    EXPECT_NE(bucket_cases({2}).first.find("THEN '0-1 day' ELSE '2+ days'"), std::string::npos);
    EXPECT_NE(bucket_cases({1}).first.find("THEN '0-0 days' ELSE '1+ days'"), std::string::npos);
}

// Equal neighbours count as not increasing, and lists with fewer than two bounds have nothing to
// compare. Each comparison with NaN is false, so the -1 behind it is not reported: neighbours are
// compared, and 0 never meets -1.
TEST(StratifyBounds, NotIncreasingAndTheRequiredBounds) {
    using namespace commands::stratify_command_planner;
    EXPECT_FALSE(not_increasing({0, 10, 20}));
    EXPECT_TRUE(not_increasing({0, 10, 10}));
    EXPECT_TRUE(not_increasing({0, 20, 10}));
    EXPECT_FALSE(not_increasing({5}));
    EXPECT_FALSE(not_increasing({}));
    EXPECT_FALSE(not_increasing({0, std::nan(""), -1}));
    EXPECT_EQ(minimum_required(), analytics::error::CommandError("MINIMUM is required", 0, 0));
    EXPECT_EQ(maximum_required(), analytics::error::CommandError("MAXIMUM is required", 0, 0));
}

TEST(PivotPlanner, NamesAreMadeUniqueAndValuesFilterOnTheirText) {
    using namespace commands::pivot_command_planner;
    // The names given here count as taken, regardless of case. TOTAL collides with Total, its next
    // form with total (2), and so it becomes TOTAL (3), in the spelling asked for. take() also
    // records what it hands out, which is why level collides with Level afterwards.
    commands::planner::Names names{{"Total", "total (2)"}};
    EXPECT_EQ(names.take("TOTAL"), "TOTAL (3)");
    EXPECT_EQ(names.take("Level"), "Level");
    EXPECT_EQ(names.take("level"), "level (2)");

    // Values and fields pair up by position. A missing value needs IS NULL, since = NULL matches
    // no row, and a quote inside a value is doubled. The parentheses around Lines keep the macro
    // from splitting its argument at the comma.
    EXPECT_EQ(value_conditions({std::nullopt, "O'Brien"}, {"A", "B"}),
              (Lines{"A IS NULL", "CAST(B AS VARCHAR) = 'O''Brien'"}));
    // A value without a field to go with it is left out.
    EXPECT_EQ(value_conditions({"1", "2"}, {"A"}), Lines{"CAST(A AS VARCHAR) = '1'"});
    EXPECT_EQ(unquote("\"a\"\"b\""), "a\"b");
    // A lone quote is no quoted name and comes back unchanged.
    EXPECT_EQ(unquote("\""), "\"");
}

// The search goes through calls, signs, parentheses and sums, and ignores case. Neither an unknown
// name nor the string 'Amount' counts as a field.
TEST(CalculatePlanner, NamesFieldsAtAnyDepth) {
    using commands::calculate_command_planner::uses_fields;
    const std::vector<ColumnInfo> columns = {{"Region", "VARCHAR"}, {"Amount", "DOUBLE"}};
    EXPECT_TRUE(uses_fields(analytics::testing::expression("abs(-(1 + AMOUNT))"), columns));
    EXPECT_FALSE(uses_fields(analytics::testing::expression("abs(-(1 + Othr)) + 'Amount'"), columns));
}

// Plans that the case files cannot show: what is in the SQL, and the types of values nothing keeps.
class PlanShape : public ::testing::Test {
  protected:
    void SetUp() override {
        engine.exec("CREATE TABLE t (Region VARCHAR, FY INTEGER, Amount DECIMAL(18,2));"
                    "INSERT INTO t VALUES ('North', 2023, 10), ('South', 2024, 20)");
    }

    // Parses the text and plans it as the executor would need it, stopping short of running it.
    // EXPECT is used because GoogleTest's ASSERT macros work only in functions that return void.
    plan::PlannedCommand planned(const std::string& text, const std::string& table = "t") {
        auto command = commands::parse(text);
        EXPECT_TRUE(command) << text;
        columns = engine.columns(table);
        const commands::planner::Context context{columns,   engine.conn,  table, text,
                                                 variables, std::nullopt, 0};
        auto out = commands::plan_command(std::move(*command), context);
        EXPECT_TRUE(out) << text << ": " << (out ? "" : out.error().to_string());
        return std::move(*out);
    }

    analytics::testing::Engine engine;
    std::vector<ColumnInfo> columns;
    analytics::binder::Variables variables;
};

TEST_F(PlanShape, CalculateKeepsNothingAndReadsNoTableUnlessItNamesAField) {
    const plan::PlannedCommand calculated = planned("CALCULATE 'a' AS t, 1 > 0 AS b");
    EXPECT_EQ(calculated.command, "CALCULATE");
    EXPECT_TRUE(calculated.variables.empty());
    EXPECT_EQ(std::get<plan::output::Scalars>(calculated.output).items,
              (std::vector<plan::ScalarItem>{{"t", "t", false, Ty::Text}, {"b", "b", false, Ty::Bool}}));
    // A plan that reads no table has no FROM in its SQL, so its absence is the proof.
    EXPECT_EQ(analytics::sqlgen::to_sql(calculated.plan, analytics::plan::WorkingNames()).find("FROM"),
              std::string::npos);
}

} // namespace
