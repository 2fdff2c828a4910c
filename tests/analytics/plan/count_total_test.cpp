/*
 * Checks how COUNT and TOTAL are planned, from command text to the figures the engine returns.
 * plan() parses a text and plans it against a table, and values() runs the SQL of that plan and
 * gives back its scalars as text. The tests compare these scalars, the SQL, the labels and types
 * of the output, and the errors with their spans. The record the session stands on is passed in by
 * hand, since NEXT counts from it.
 */
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "analytics/lang/commands/dispatch.hpp"
#include "analytics/lang/commands/types.hpp"
#include "analytics/lang/render.hpp"
#include "analytics/plan/commands/command_plan.hpp"
#include "analytics/plan/commands/planner.hpp"
#include "analytics/plan/engine.hpp"
#include "analytics/plan/sqlgen.hpp"

namespace {

using analytics::binder::Ty;
using analytics::binder::Variable;
using analytics::binder::Variables;
using analytics::commands::planner::Context;
using analytics::error::CommandError;
using analytics::plan::PlannedCommand;
using analytics::testing::Engine;
namespace output = analytics::plan::output;

using Values = std::vector<std::optional<std::string>>;

class CountTotalTest : public ::testing::Test {
  protected:
    // The list is indexed with i + 1 because SQL lists start at 1, while i itself runs from 0 to
    // 7. East therefore holds the amounts 50, NULL, -20 and 80, and the expected sums below rest
    // on these rows. The tables words and empty stay without rows: one has no numeric column, the
    // other no records to count.
    void SetUp() override {
        // Amount by record: 50, 150, NULL, 300, -20, 120, 80, 500; Region East for even records.
        engine.exec("CREATE TABLE sales (Amount DOUBLE, Name VARCHAR, Qty BIGINT, Price DECIMAL(18,2), "
                    "Region VARCHAR);"
                    "INSERT INTO sales SELECT [50, 150, NULL, 300, -20, 120, 80, 500][i + 1], 'n' || i, i, "
                    "i * 1.25, CASE WHEN i % 2 = 0 THEN 'East' ELSE 'West' END FROM range(8) r(i);"
                    "CREATE TABLE words (Name VARCHAR, Note VARCHAR);"
                    "CREATE TABLE empty (Amount DOUBLE)");
        variables["LIMIT1"] = Variable{"100", "100", Ty::Number};
    }

    std::expected<PlannedCommand, CommandError>
    plan(const std::string& text, const std::string& table = "sales", std::uint64_t current_row = 0) {
        auto command = analytics::commands::parse(text);
        EXPECT_TRUE(command) << text << ": " << (command ? "" : command.error().to_string());
        // A text that does not parse is reported above and then handed on as an ordinary error, so
        // callers can test the result in the same way as a planning failure.
        if (!command) {
            return forward_error(std::move(command));
        }
        // Kept in the fixture and not in a local, so the columns outlive the context built from
        // them.
        columns = engine.columns(table);
        const Context ctx{columns, engine.conn, table, text, variables, std::nullopt, current_row};
        return analytics::commands::plan_command(std::move(*command), ctx);
    }

    // The scalar values the plan yields, in the engine's text form.
    Values values(const PlannedCommand& plan) {
        // Wraps the plan in an outer SELECT that casts each scalar to text, in the order of the
        // output's items, so the result lines up with them. The item names are quoted because they
        // must match the aliases in the plan exactly.
        std::string select;
        for (const auto& item : std::get<output::Scalars>(plan.output).items) {
            select += (select.empty() ? "" : ", ") + std::string("CAST(\"") + item.name + "\" AS VARCHAR)";
        }
        const auto rows =
            engine.rows("SELECT " + select + " FROM (" +
                        analytics::sqlgen::to_sql(plan.plan, analytics::plan::WorkingNames()) + ")");
        // A plan that yields no row gives an empty list, which differs from a row holding a NULL.
        return rows.empty() ? Values{} : rows.front();
    }

    Engine engine;
    std::vector<ColumnInfo> columns;
    Variables variables;
};

// FIRST limits the records before IF filters them, wherever it stands: of the first five amounts
// only 150 and 300 exceed 100, so the count is 2 and not 4. WHILE stops at the first record that
// fails, here the NULL after 50 and 150. NEXT starts with the current record, counted from 0, so
// NEXT 3 from record 6 finds only 6 and 7. The largest 64-bit values must not wrap round when
// start and length are combined.
TEST_F(CountTotalTest, CountCountsTheRecordsInScope) {
    struct Case {
        const char* text;
        const char* table;
        std::uint64_t current_row;
        const char* count;
    } cases[] = {
        {"COUNT", "sales", 0, "8"},
        {"COUNT", "empty", 0, "0"},
        {"COUNT IF Amount > 100 FIRST 5", "sales", 0, "2"},
        {"COUNT FIRST 5 IF Amount > 100", "sales", 0, "2"},
        {"COUNT IF Amount > limit1", "sales", 0, "4"},
        {"COUNT WHILE Amount > 0", "sales", 0, "2"},
        {"COUNT NEXT 3", "sales", 6, "2"},
        {"COUNT NEXT 2 IF Region = 'East'", "sales", 3, "1"},
        {"count first 18446744073709551615", "sales", 0, "8"},
        {"COUNT NEXT 18446744073709551615", "sales", std::numeric_limits<std::uint64_t>::max(), "0"},
    };
    for (const auto& c : cases) {
        auto planned = plan(c.text, c.table, c.current_row);
        ASSERT_TRUE(planned) << c.text << ": " << planned.error().to_string();
        EXPECT_EQ(values(*planned), Values{c.count}) << c.text;
    }
    auto planned = plan("COUNT");
    EXPECT_EQ(planned->command, "COUNT");
    EXPECT_EQ(
        analytics::sqlgen::to_sql(planned->plan, analytics::plan::WorkingNames()),
        "SELECT count(*) AS \"COUNT1\" FROM (SELECT rowid AS \"__tessra_rn\", * FROM \"main\".\"sales\")");
    // The first text names the column in the SQL, the second is the label shown for it.
    EXPECT_EQ(std::get<output::Scalars>(planned->output).items,
              (std::vector<analytics::plan::ScalarItem>{{"COUNT1", "Count", true, Ty::Number}}));
    EXPECT_TRUE(planned->variables.empty());
}

TEST_F(CountTotalTest, TotalSumsEachOperand) {
    // ALL takes the numeric columns in table order and passes over Name and Region. The names
    // TOTAL1 to TOTAL3 follow the operands' positions.
    auto all = plan("TOTAL ALL");
    ASSERT_TRUE(all);
    EXPECT_EQ(std::get<output::Scalars>(all->output).items,
              (std::vector<analytics::plan::ScalarItem>{{"TOTAL1", "Total of Amount", true, Ty::Number},
                                                        {"TOTAL2", "Total of Qty", true, Ty::Number},
                                                        {"TOTAL3", "Total of Price", true, Ty::Number}}));
    EXPECT_EQ(values(*all), (Values{"1180.0", "28", "35.00"}));
    EXPECT_EQ(values(*plan("TOTAL FIELDS ALL IF Region = 'West'")), (Values{"1070.0", "16", "20.00"}));

    auto listed = plan("TOTAL Amount, Qty*Price IF Region = 'East'");
    ASSERT_TRUE(listed);
    const auto& items = std::get<output::Scalars>(listed->output).items;
    // ASSERT guards the access to items[1] that follows.
    ASSERT_EQ(items.size(), 2u);
    // The label keeps the operand as it was typed, without the blanks the SQL puts around the
    // operator.
    EXPECT_EQ(items[1].label, "Total of Qty*Price");
    // For the East rows Qty is 0, 2, 4 and 6 and Price is Qty * 1.25, so the products sum to 56 *
    // 1.25 = 70.
    EXPECT_EQ(values(*listed), (Values{"110.0", "70.00"}));
    EXPECT_TRUE(analytics::sqlgen::to_sql(listed->plan, analytics::plan::WorkingNames())
                    .starts_with("SELECT coalesce(sum(\"Amount\"),0) AS \"TOTAL1\", coalesce(sum((\"Qty\" * "
                                 "\"Price\")),0) AS \"TOTAL2\" FROM ("));

    // Nothing in scope, or nothing but NULLs, sums to 0.
    EXPECT_EQ(values(*plan("TOTAL Amount IF Amount > 1000")), Values{"0.0"});
    // Record 2, counted from 0, is the one whose Amount is NULL.
    EXPECT_EQ(values(*plan("TOTAL amount NEXT 1", "sales", 2)), Values{"0.0"});
    // A quoted name as an operand of TOTAL is taken as the field, not as text: 50 + 150 = 200.
    EXPECT_EQ(values(*plan("TOTAL 'Amount' FIRST 2")), Values{"200.0"});
    EXPECT_EQ(values(*plan("TOTAL Amount * limit1 FIRST 1")), Values{"5000.0"});
}

// Spans refer to the whole command, so Name in TOTAL Name lies at 6 to 10 and not at 0 to 4 as
// when the expression is bound alone. TOTAL ALL on a table without numeric columns has no operand
// to mark and reports 0 to 0.
TEST_F(CountTotalTest, PlanningFailures) {
    struct Case {
        const char* text;
        const char* table;
        CommandError error;
    } cases[] = {
        {"TOTAL Name", "sales", CommandError("TOTAL needs a number field, but this is text", 6, 10)},
        {"TOTAL Amount, Amout", "sales",
         CommandError("Unknown field or variable 'Amout'. Did you mean 'Amount'?", 14, 19)},
        {"TOTAL ALL", "words", CommandError("TOTAL needs numeric fields", 0, 0)},
        {"COUNT IF Name", "sales",
         CommandError("IF needs a condition (true/false), but this is text. Example: IF Amount > 1000", 9,
                      13)},
        {"COUNT WHILE Qty", "sales",
         CommandError(
             "WHILE needs a condition (true/false), but this is number. Example: WHILE Amount > 1000", 12,
             15)},
        {"TOTAL Amount IF Nme = 'x'", "sales",
         CommandError("Unknown field or variable 'Nme'. Did you mean 'Name'?", 16, 19)},
    };
    for (const auto& c : cases) {
        auto planned = plan(c.text, c.table);
        ASSERT_FALSE(planned) << c.text;
        EXPECT_EQ(planned.error(), c.error) << c.text << ": " << planned.error().to_string();
    }
}

TEST_F(CountTotalTest, SessionCommandsAreNotPlanned) {
    columns = engine.columns("sales");
    const Context ctx{columns, engine.conn, "sales", "OPEN x", variables, std::nullopt, 0};
    // The commands are built directly, without parsing. The loop takes each by value because the
    // elements of an initializer list are const and could not be moved from.
    for (analytics::commands::Command command :
         {analytics::commands::Command(analytics::commands::OpenCommand{}),
          analytics::commands::Command(analytics::commands::DisplayCommand{})}) {
        EXPECT_EQ(analytics::commands::plan_command(std::move(command), ctx).error(),
                  CommandError("Session commands execute in their legacy modules", 0, 0));
    }
}

} // namespace
