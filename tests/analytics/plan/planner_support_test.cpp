/*
 * Tests the helpers that planners share: choosing where a result goes, numbering records and
 * removing the numbers, projecting join fields, building aggregates and reading subtotal operands.
 * The output checks inspect the planned command without an engine. The numbering tests run the
 * generated SQL, because row order is something the text alone cannot prove. The join and
 * aggregate tests compare SQL text built from column lists, and the parsing tests also check where
 * the token stream is left, since the next clause is read from there.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "analytics/lang/commands/analysis_syntax.hpp"
#include "analytics/plan/commands/analysis_support.hpp"
#include "analytics/plan/commands/planner.hpp"
#include "analytics/plan/engine.hpp"
#include "analytics/plan/sqlgen.hpp"

namespace {

// The plain working names: these tables have no field named like one.
std::string to_sql(const analytics::plan::LogicalPlan& plan) {
    return analytics::sqlgen::to_sql(plan, analytics::plan::WorkingNames());
}

using analytics::binder::Variables;
using analytics::commands::Destination;
using analytics::commands::TokenStream;
using analytics::commands::planner::Context;
using analytics::error::CommandError;
using analytics::plan::PlannedCommand;
using analytics::plan::select;
using analytics::testing::Engine;
namespace destination = analytics::commands::destination;
namespace output = analytics::plan::output;
namespace planner = analytics::commands::planner;
namespace selection = analytics::commands::field_selection;
namespace support = analytics::commands::analysis_support;
namespace subtotal = analytics::commands::subtotal;

using Rows = std::vector<std::vector<std::optional<std::string>>>;

TEST(AnalysisTable, ChecksOutputClausesInOrder) {
    // A null error means the plan must succeed with the table and file given. The .FIL suffix is
    // removed in whatever case it is written and does not count towards the length: 64 letters
    // pass and 65 fail. Without the suffix a plain name is taken as it stands. Printing is refused
    // ahead of the OPEN and APPEND checks, as the case with both flags set shows. A file accepts
    // APPEND but not OPEN, and Screen and Graph leave both table and file empty.
    struct Case {
        std::optional<Destination> to;
        bool append;
        bool open;
        std::optional<std::string> table; // the TO table kept in the plan
        std::optional<std::string> file;
        const char* error;
    } cases[] = {
        {destination::Table{"Report.FIL"}, false, false, "Report", std::nullopt, nullptr},
        {destination::Table{"Report.fil"}, false, true, "Report", std::nullopt, nullptr},
        {destination::Table{"_x9.Fil"}, false, false, "_x9", std::nullopt, nullptr},
        {destination::Table{"Report"}, false, false, "Report", std::nullopt, nullptr},
        {destination::Table{"out/Report.FIL"}, false, false, {}, {}, "Use a .FIL table name"},
        {destination::Table{"9x.FIL"}, false, false, {}, {}, "Use a .FIL table name"},
        {destination::Table{".FIL"}, false, false, {}, {}, "Use a .FIL table name"},
        {destination::Table{std::string(65, 'a') + ".FIL"}, false, false, {}, {}, "Use a .FIL table name"},
        {destination::Table{std::string(64, 'a') + ".FIL"}, false, false, std::string(64, 'a'), {}, nullptr},
        {destination::Print{},
         false,
         false,
         {},
         {},
         "Printing is not supported; use SCREEN or an output file"},
        {destination::Print{}, true, true, {}, {}, "Printing is not supported; use SCREEN or an output file"},
        {destination::Graph{}, false, false, std::nullopt, std::nullopt, nullptr},
        {destination::Screen{}, false, false, std::nullopt, std::nullopt, nullptr},
        {std::nullopt, false, true, {}, {}, "OPEN requires an output table"},
        {destination::File{"x.csv"}, false, true, {}, {}, "OPEN requires an output table"},
        {destination::Table{"t"}, false, true, "t", std::nullopt, nullptr},
        {std::nullopt, true, false, {}, {}, "APPEND requires an output table or file"},
        {destination::Screen{}, true, false, {}, {}, "APPEND requires an output table or file"},
        {destination::File{"x.csv"}, true, false, std::nullopt, "x.csv", nullptr},
        {destination::Table{"t"}, true, false, "t", std::nullopt, nullptr},
    };
    for (const auto& c : cases) {
        auto plan = support::analysis_table("STRATIFY", select("SELECT 1"), c.to, c.append, c.open);
        // The table rows hold just the beginning of the message, so a prefix is compared. The full
        // wording is checked once after the loop.
        if (c.error) {
            ASSERT_FALSE(plan);
            EXPECT_TRUE(plan.error().message.starts_with(c.error)) << plan.error().message;
            EXPECT_EQ(plan.error().start, 0u);
            continue;
        }
        ASSERT_TRUE(plan) << plan.error().to_string();
        // std::get throws if the plan holds another kind of output, so a wrong kind fails the test
        // here, before the fields are read.
        const auto& table = std::get<output::Table>(plan->output);
        EXPECT_EQ(table.label, "STRATIFY");
        EXPECT_EQ(table.table, c.table);
        EXPECT_EQ(table.file, c.file);
        EXPECT_EQ(plan->command, "STRATIFY");
        EXPECT_EQ(table.append, c.append);
        EXPECT_EQ(table.open, c.open);
        EXPECT_TRUE(plan->variables.empty());
        // The query handed in has to come through unchanged, as the output clauses affect only
        // where the result goes.
        EXPECT_EQ(to_sql(plan->plan), "SELECT 1");
    }
    EXPECT_EQ(
        support::analysis_table("X", select(""), destination::Table{"bad name.FIL"}, false, false).error(),
        CommandError(
            "Use a .FIL table name without a filesystem path, at most 64 letters, digits or underscores", 0,
            0));
}

TEST(PlannerTable, PrintGivesASessionResultAndNothingIsRefused) {
    // Unlike analysis_table(), this function returns the plan itself rather than a result that may
    // hold an error. Print, APPEND and OPEN together are accepted here; the flags are kept and no
    // table or file is set.
    PlannedCommand plan = planner::table("SAMPLE", select("SELECT 1"), destination::Print{}, true, true);
    const auto& table = std::get<output::Table>(plan.output);
    EXPECT_EQ(table.table, std::nullopt);
    EXPECT_EQ(table.table_span, (analytics::dsl::Span{0, 0}));
    EXPECT_EQ(table.file, std::nullopt);
    EXPECT_TRUE(table.append && table.open);
}

// Each test gets its own empty in-memory database, so the tables and the thread setting made in
// one test do not reach another.
class NumberingTest : public ::testing::Test {
  protected:
    Engine engine;
};

TEST_F(NumberingTest, NumberedPutsTheRecordNumberFirst) {
    // row_number() starts at 1, so one is subtracted to make record numbers start at 0. The number
    // comes first and the original columns follow it.
    EXPECT_EQ(to_sql(planner::numbered(analytics::plan::WorkingNames(), select("SELECT 1 AS x"))),
              "SELECT row_number() OVER () - 1 AS \"__tessra_rn\", * FROM (SELECT 1 AS x)");
    // The same SQL is also run, which proves that the engine accepts it. The cells are compared as
    // text, with the record number 0 before the value 1.
    EXPECT_EQ(
        engine.rows(to_sql(planner::numbered(analytics::plan::WorkingNames(), select("SELECT 1 AS x")))),
        (Rows{{"0", "1"}}));
}

// Planners number grouped results with row_number() OVER () above an ordered sub-query. With many
// groups aggregated on several threads the engine must still number them in the sub-query's order.
TEST_F(NumberingTest, NumberingFollowsAnOrderedSubqueryAcrossThreads) {
    engine.exec("SET threads = 4");
    // 7919 and 100003 share no factor, so a run of 100003 consecutive values of i meets each key
    // once, in scattered order. A million rows thus give 100003 groups of 9 or 10 rows each, and
    // the keys do not arrive already sorted.
    engine.exec("CREATE TABLE g AS SELECT (i * 7919) % 100003 AS k, i AS v FROM range(1000000) r(i)");
    // Each ordering must leave no ties, or the expected number would not be unique. Different keys
    // may have the same total, so k is added as a second sort key there; k alone is unique after
    // the grouping.
    for (const char* order : {"k", "total DESC, k", "k DESC"}) {
        const std::string inner =
            std::string("SELECT k, sum(v) AS total FROM g GROUP BY k ORDER BY ") + order;
        // The expected number is worked out by a window with an explicit order and set beside the
        // one that numbered() produced. The query returns the number of rows and the number of
        // disagreements, so a pass reads 100003 and 0. Counting in the engine avoids fetching all
        // the groups into the test.
        const std::string check =
            "SELECT count(*), count(*) FILTER (WHERE expected <> \"__tessra_rn\") FROM (SELECT "
            "\"__tessra_rn\", row_number() OVER (ORDER BY " +
            std::string(order) + ") - 1 AS expected FROM (" +
            to_sql(planner::numbered(analytics::plan::WorkingNames(), select("{}", inner))) + "))";
        EXPECT_EQ(engine.rows(check), (Rows{{"100003", "0"}})) << order;
    }
}

TEST_F(NumberingTest, CleanDropsTheRecordNumberAndKeepsItsOrder) {
    engine.exec("CREATE TABLE t AS SELECT * FROM (VALUES (3, 'c'), (1, 'a'), (2, 'b')) v(n, s)");
    // The rows are stored as 3, 1, 2, so the sorted result cannot come from storage order. The
    // false in the sort key gives ascending order.
    const analytics::plan::LogicalPlan sorted =
        analytics::plan::node::Sort{analytics::plan::node::Scan{"\"main\".\"t\""}, {{"n", false}}};
    // Two cells in each row show that the record number is gone from the output, while the order
    // of the rows shows that the sort outlived its removal.
    EXPECT_EQ(engine.rows(to_sql(planner::clean(analytics::plan::WorkingNames(), sorted))),
              (Rows{{"1", "a"}, {"2", "b"}, {"3", "c"}}));
}

TEST(JoinProjection, PrimaryItemsThenSecondaryWithSuffixOnClashes) {
    Engine engine;
    const std::vector<ColumnInfo> primary = {{"Id", "INTEGER"}, {"Amount", "DOUBLE"}};
    const std::vector<ColumnInfo> secondary = {{"Amount", "DOUBLE"}, {"Name", "VARCHAR"}};
    const Variables variables;
    // Neither p nor s exists as a table in this engine. The projection is text built from the two
    // column lists, and no query is run.
    const Context ctx{primary, engine.conn, "p", "JOIN PKEY Id", variables, "s", 0};
    // Amount is chosen on both sides, so the secondary one is renamed Amount_SECONDARY, while Name
    // has no rival and keeps its name. Primary names are left alone, which keeps the output
    // columns distinct.
    EXPECT_EQ(
        planner::join_projection(ctx, secondary, selection::List{{"Id", "Amount"}},
                                 selection::List{{"Amount", "Name"}}),
        "p.\"Id\" AS \"Id\", p.\"Amount\" AS \"Amount\", s.\"Amount\" AS \"Amount_SECONDARY\", s.\"Name\" AS "
        "\"Name\"");
    // The clash is found regardless of case: the primary field is written amount, and the
    // secondary Amount still gets the suffix. The primary keeps the user's spelling in both the
    // reference and the output name.
    EXPECT_EQ(planner::join_projection(ctx, secondary, selection::List{{"amount"}}, selection::All{}),
              "p.\"amount\" AS \"amount\", s.\"Amount\" AS \"Amount_SECONDARY\", s.\"Name\" AS \"Name\"");
    // An empty primary list with no secondary selection would leave a join with no columns, so it
    // is refused.
    EXPECT_EQ(planner::join_projection(ctx, secondary, selection::List{{}}, std::nullopt).error(),
              CommandError("Join requires output fields", 0, 0));
    // The message says which side the unknown name belongs to; for a primary field, tested next,
    // it is the ordinary unknown-field message.
    EXPECT_EQ(
        planner::join_projection(ctx, secondary, selection::List{{"Id"}}, selection::List{{"Nope"}}).error(),
        CommandError("Unknown secondary field 'Nope'", 0, 0));
    EXPECT_EQ(
        planner::join_projection(ctx, secondary, selection::List{{"Nope"}}, std::nullopt).error().message,
        "Unknown field 'Nope'");
    EXPECT_EQ(planner::second_field(secondary, "NAME"), "\"Name\"");
    EXPECT_EQ(planner::selection(secondary, selection::All{}), (std::vector<std::string>{"Amount", "Name"}));
}

TEST(PlannerChecks, DedupAndPositive) {
    // Case is ignored and the first spelling wins: both later forms of Amount are dropped, and the
    // order of first appearance is kept.
    EXPECT_EQ(planner::dedup_ci({"Amount", "AMOUNT", "Date", "amount"}),
              (std::vector<std::string>{"Amount", "Date"}));
    EXPECT_EQ(planner::positive("SIZE", 0.5), 0.5);
    // NaN compares false with everything, so a test for zero or less would let it through, and
    // infinity is greater than zero. Both need to be refused along with the plain bad values.
    for (double bad : {0.0, -1.0, std::nan(""), std::numeric_limits<double>::infinity()}) {
        EXPECT_EQ(planner::positive("SIZE", bad).error(), CommandError("SIZE must be positive", 0, 0)) << bad;
    }
}

TEST(AnalysisAggregates, CountThenSumsAndStatisticsNamedAsWritten) {
    Engine engine;
    const std::vector<ColumnInfo> columns = {{"a", "DOUBLE"}, {"b", "BIGINT"}};
    const Variables variables;
    const Context ctx{columns, engine.conn, "t", "SUMMARIZE ON x SUBTOTAL a, b", variables, std::nullopt, 0};
    // The count leads the list even when there are no operands. Asking for statistics adds nothing
    // in that case, as there is no operand to apply them to.
    EXPECT_EQ(support::analysis_aggregates(ctx, {}, true), (std::vector<std::string>{"count(*) AS COUNT"}));
    // The operand is bound to SQL for the sum, but its text as written names the output column,
    // giving "a + b_SUM". In the next case A likewise refers to column a and still yields A_SUM.
    EXPECT_EQ(support::analysis_aggregates(ctx, {"a + b"}, false),
              (std::vector<std::string>{"count(*) AS COUNT", "sum((\"a\" + \"b\")) AS \"a + b_SUM\""}));
    EXPECT_EQ(
        support::analysis_aggregates(ctx, {"A"}, true),
        (std::vector<std::string>{"count(*) AS COUNT", "sum(\"a\") AS \"A_SUM\"", "min(\"a\") AS \"A_MIN\"",
                                  "max(\"a\") AS \"A_MAX\"", "avg(\"a\") AS \"A_AVG\""}));
    // One operand that cannot be bound fails the whole call, although a, listed before it, is
    // valid.
    EXPECT_EQ(support::analysis_aggregates(ctx, {"a", "zzz"}, false).error().message,
              "Unknown field or variable 'zzz' (field names with spaces go in brackets: [Txn Date])");
}

TEST(AnalysisParsing, NamesAndSubtotalOperands) {
    // One statement covers three forms of operand: a plain name, an expression with an alias, and
    // a quoted name with a space. The expected list keeps the expression's text, drops the alias T
    // and removes the quotes.
    auto stream = TokenStream::from_source("SUBTOTAL Amount, Tax * 2 AS T, 'Net Amt' IF x");
    ASSERT_TRUE(stream);
    auto list = support::subtotal(*stream);
    ASSERT_TRUE(list);
    EXPECT_EQ(*list,
              analytics::commands::SubtotalSelection(subtotal::List{{"Amount", "Tax * 2", "Net Amt"}}));
    // Reading stops at the keyword without consuming it, so the reader of the next clause still
    // finds IF.
    EXPECT_TRUE(stream->at(analytics::commands::token::Kind::If));

    auto all = TokenStream::from_source("SUBTOTAL ALL");
    EXPECT_EQ(*support::subtotal(*all), analytics::commands::SubtotalSelection(subtotal::All{}));
    EXPECT_TRUE(all->at_end());

    auto none = TokenStream::from_source("IF x");
    EXPECT_EQ(*support::subtotal(*none), analytics::commands::SubtotalSelection(subtotal::None{}));
    // When the clause is absent the stream does not move, so a caller can try for a subtotal
    // without looking ahead first.
    EXPECT_EQ(none->position(), 0u);

    // A clause keyword cannot serve as an operand, so SUBTOTAL directly followed by IF is an error
    // and not an empty list.
    auto empty = TokenStream::from_source("SUBTOTAL IF x");
    auto refused = support::subtotal(*empty);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().to_string(), "expected a field or table name");

    // A plain list of names follows the same rules: the alias c is dropped and d + 1 stays one
    // operand.
    auto names = TokenStream::from_source("a, b AS c, d + 1");
    EXPECT_EQ(support::names(*names), (std::vector<std::string>{"a", "b", "d + 1"}));
}

} // namespace
