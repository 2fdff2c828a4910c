/*
 * Exercises the planning context, which turns a command's scope into a logical plan, resolves
 * names and operands to SQL, and places errors in the statement's text. The fixture makes a table
 * of fifteen rows whose Id equals the record number, so a selection can be read off as a list of
 * Ids. Scope plans are turned into SQL and run on the engine, apart from one test that compares
 * plan structure. The remaining tests call the resolving methods directly and compare names, SQL
 * text and error places, then look at the catalogue view.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "analytics/plan/commands/planner_context.hpp"
#include "analytics/plan/engine.hpp"
#include "analytics/plan/sqlgen.hpp"

namespace {

using analytics::binder::Ty;
using analytics::binder::Variables;
using analytics::commands::FieldItem;
using analytics::commands::KeyField;
using analytics::commands::Operation;
using analytics::commands::Scope;
using analytics::commands::planner::Context;
using analytics::error::CommandError;
using analytics::testing::Engine;
using analytics::testing::expression;
namespace operation = analytics::commands::operation;
namespace plan = analytics::plan;
namespace selection = analytics::commands::field_selection;
namespace subtotal = analytics::commands::subtotal;

class ContextTest : public ::testing::Test {
  protected:
    // range(15) counts from 0 and list positions from 1, hence the i + 1. Net and "Net Amt" are
    // both present so that a name with a space can be told from its shorter neighbour.
    void SetUp() override {
        // Amounts by record: 5, 7, -1, 9, 2, 4, 6, 8, 1, 3, 10, 11, 12, 13, 14.
        engine.exec(
            "CREATE TABLE t (Id INTEGER, Amount DOUBLE, Name VARCHAR, Net DOUBLE, \"Net Amt\" DOUBLE);"
            "INSERT INTO t SELECT i, [5, 7, -1, 9, 2, 4, 6, 8, 1, 3, 10, 11, 12, 13, 14][i + 1], 'n' || i, "
            "i, i * 2 FROM range(15) r(i)");
        columns = engine.columns("t");
    }

    // The plan is made from the Scope given to base(), not from the source, which serves to place
    // errors. Tests can therefore pass a source that does not spell out the clauses they use.
    Context context(std::string_view source, std::uint64_t current_row = 0) {
        return Context{columns, engine.conn, "t", source, variables, std::nullopt, current_row};
    }

    // The Id of each row the plan selects, in record order.
    std::vector<std::string> ids(const plan::LogicalPlan& plan) {
        std::vector<std::string> out;
        // The plan's SQL has to expose the record number column, because the outer query sorts by
        // it to make the order of the Ids certain.
        for (const auto& row : engine.rows("SELECT Id FROM (" +
                                           analytics::sqlgen::to_sql(plan, analytics::plan::WorkingNames()) +
                                           ") ORDER BY \"__tessra_rn\"")) {
            out.push_back(row[0].value_or("NULL"));
        }
        return out;
    }

    Engine engine;
    std::vector<ColumnInfo> columns;
    Variables variables;
};

TEST_F(ContextTest, FirstAloneIsAScopeWithALimitAndNoFilter) {
    // The limit sits in the scope node as 5 and the filter stays empty. Comparing the whole plan
    // also catches an extra node that would select the same rows.
    auto plan = context("COUNT FIRST 5").base(Scope{{operation::First{5}}});
    ASSERT_TRUE(plan);
    const plan::LogicalPlan expected =
        plan::node::Scope{0, plan::node::Scan{"\"main\".\"t\""}, std::nullopt, 5};
    EXPECT_EQ(*plan, expected);
    // With no clauses the result is the bare scan, with no scope node around it.
    auto plain = context("COUNT").base(Scope{});
    EXPECT_EQ(*plain, plan::LogicalPlan(plan::node::Scan{"\"main\".\"t\""}));
}

TEST_F(ContextTest, ScopeClausesSelectTheDocumentedRecords) {
    // NEXT counts from the current record and stops at the table's end. WHILE stops for good at
    // the first failure: record 2 holds -1, so record 3 is left out although its 9 would pass.
    // FIRST limits the records looked at, not those kept: FIRST 10 IF Amount > 4 reads records 0
    // to 9 and keeps five. In the mixed case, WHILE runs from record 3 until record 8, whose
    // amount is 1, and IF then keeps 3, 6 and 7. The order in which the clauses are listed does
    // not change this.
    struct Case {
        std::vector<Operation> operations;
        std::uint64_t current_row;
        std::vector<std::string> ids;
    } cases[] = {
        {{operation::Next{3}}, 10, {"10", "11", "12"}},
        {{operation::Next{3}}, 0, {"0", "1", "2"}},
        {{operation::Next{100}}, 13, {"13", "14"}},
        {{operation::While{expression("Amount > 0")}}, 0, {"0", "1"}},
        {{operation::While{expression("Amount > 0")}, operation::First{1}}, 0, {"0"}},
        {{operation::While{expression("Amount < 0")}, operation::First{1}}, 0, {}},
        {{operation::First{10}, operation::If{expression("Amount > 4")}}, 0, {"0", "1", "3", "6", "7"}},
        {{operation::If{expression("Amount > 4")}, operation::While{expression("Amount > 1")},
          operation::Next{100}},
         3,
         {"3", "6", "7"}},
        // The last of a kind wins.
        {{operation::If{expression("Amount > 100")}, operation::First{5},
          operation::If{expression("Amount > 5")}},
         0,
         {"1", "3"}},
    };
    // The generated SQL is attached to a mismatch, since the Ids alone do not show which clause
    // went wrong.
    for (const auto& c : cases) {
        auto plan = context("COUNT", c.current_row).base(Scope{c.operations});
        ASSERT_TRUE(plan) << plan.error().to_string();
        EXPECT_EQ(ids(*plan), c.ids) << analytics::sqlgen::to_sql(*plan, analytics::plan::WorkingNames());
    }
}

TEST_F(ContextTest, ScopeFailuresAreReportedInOrder) {
    // FIRST and NEXT exclude each other whatever their counts. The error carries the place 0 to 0,
    // as it belongs to no single word.
    auto both = context("COUNT FIRST 1 NEXT 2").base(Scope{{operation::First{1}, operation::Next{2}}});
    ASSERT_FALSE(both);
    EXPECT_EQ(both.error(), CommandError("Use only FIRST or NEXT", 0, 0));

    const std::string source = "COUNT IF Name WHILE Name";
    auto if_text = context(source).base(Scope{{operation::If{expression("Name")}}});
    ASSERT_FALSE(if_text);
    EXPECT_EQ(if_text.error().message,
              "IF needs a condition (true/false), but this is text. Example: IF Amount > 1000");
    // WHILE is bound before IF, so its fault is the one reported.
    auto while_text = context(source).base(
        Scope{{operation::If{expression("Name")}, operation::While{expression("Amount")}}});
    ASSERT_FALSE(while_text);
    EXPECT_EQ(while_text.error().message,
              "WHILE needs a condition (true/false), but this is number. Example: WHILE Amount > 1000");
}

TEST_F(ContextTest, FieldsResolveIgnoringCaseAndMarkUnknownNames) {
    // The offsets expected below depend on this exact text. A place is the first spot where the
    // name's letters occur, ignoring case, even within a longer word: amt is found at 13, in
    // amt_total. Offsets count characters, not bytes, so Äbc spans 23 to 26 although its first
    // letter takes two bytes in UTF-8. A name absent from the text is marked from 0 for its own
    // length, as 0 to 4 for zzzz.
    auto ctx = context("SUMMARIZE ON amt_total Äbc amt");
    EXPECT_EQ(ctx.field("AMOUNT"), "\"Amount\"");
    EXPECT_EQ(ctx.field("net amt"), "\"Net Amt\"");
    // A list comes back spelled as the user wrote it, whereas field() returns the stored spelling,
    // quoted for SQL.
    EXPECT_EQ(ctx.fields(selection::List{{"AMOUNT", "name"}}), (std::vector<std::string>{"AMOUNT", "name"}));
    EXPECT_EQ(ctx.fields(selection::All{})->size(), 5u);
    EXPECT_EQ(ctx.field("amt").error(), CommandError("Unknown field 'amt'", 13, 16));
    EXPECT_EQ(ctx.field("äBC").error(), CommandError("Unknown field 'äBC'", 23, 26));
    EXPECT_EQ(ctx.field("zzzz").error(), CommandError("Unknown field 'zzzz'", 0, 4));
    EXPECT_EQ(ctx.fields(selection::List{{"Id", "zzzz"}}).error(),
              CommandError("Unknown field 'zzzz'", 0, 4));
}

TEST_F(ContextTest, NumericFieldsKeysItemsAndSubtotals) {
    auto ctx = context("STATISTICS ON nam");
    EXPECT_EQ(ctx.numeric(), (std::vector<std::string>{"Id", "Amount", "Net", "Net Amt"}));
    // Here the stored spelling is returned without quotes. A name that does not exist is reported
    // as unknown, before its type comes into question.
    EXPECT_EQ(ctx.numeric_field("amount", "STATISTICS"), "Amount");
    EXPECT_EQ(ctx.numeric_field("Name", "STATISTICS").error(),
              CommandError("STATISTICS needs numeric fields; 'Name' is not numeric", 0, 0));
    EXPECT_EQ(ctx.numeric_field("nam", "STATISTICS").error(), CommandError("Unknown field 'nam'", 14, 17));

    // Without an expression the key's text is looked up as a field; with one, the expression is
    // bound instead.
    EXPECT_EQ(ctx.key(KeyField{"amount", std::nullopt, true}), "\"Amount\"");
    EXPECT_EQ(ctx.key(KeyField{"Amount * 2", expression("Amount * 2"), false}), "(\"Amount\" * 2)");
    EXPECT_EQ(ctx.item(FieldItem{"x", std::nullopt, expression("nosuch")}).error().message,
              "Unknown field or variable 'nosuch' (field names with spaces go in brackets: [Txn Date])");

    EXPECT_TRUE(ctx.subtotal(subtotal::None{})->empty());
    EXPECT_EQ(ctx.subtotal(subtotal::All{}), ctx.numeric());
    // A listed field has to exist but need not be numeric, so the text column passes.
    // analysis_subtotals(), tested further down, is stricter and refuses it.
    EXPECT_EQ(ctx.subtotal(subtotal::List{{"NAME"}}), (std::vector<std::string>{"NAME"}));
    EXPECT_EQ(ctx.subtotal(subtotal::List{{"Nope"}}).error(), CommandError("Unknown field 'Nope'", 0, 4));

    // ALL over a table with no numeric column gives an empty list, not an error.
    const std::vector<ColumnInfo> text_only = {{"Name", "VARCHAR"}};
    const Context none{text_only, engine.conn, "t", "X", variables, std::nullopt, 0};
    EXPECT_TRUE(none.subtotal(subtotal::All{})->empty());
}

TEST_F(ContextTest, AnalysisOperandsAreWholeExpressionsPlacedInTheStatement) {
    auto ctx = context("SUMMARIZE ON Name SUBTOTAL AMOUNT, Amount * 2, Net Amt, Amout + 1, Name");
    EXPECT_EQ(ctx.analysis_expression("AMOUNT"), (std::pair<std::string, Ty>{"\"Amount\"", Ty::Number}));
    // The whole operand is tried as a column name, which is why a name with a space works here
    // without brackets.
    EXPECT_EQ(ctx.analysis_expression("net amt"), (std::pair<std::string, Ty>{"\"Net Amt\"", Ty::Number}));
    EXPECT_EQ(ctx.analysis_field("Amount * 2"), "(\"Amount\" * 2)");

    // "Net Amt" names the column; "Net Am" must not quietly bind to Net.
    auto partial = context("STATISTICS ON Net Am").analysis_expression("Net Am");
    ASSERT_FALSE(partial);
    // Errors inside an operand are shifted to its place in the statement: the operand starts at 14
    // and Am is 4 characters into it, giving 18 to 20.
    EXPECT_EQ(partial.error().start, 18u);
    EXPECT_EQ(partial.error().end, 20u);
    EXPECT_TRUE(partial.error().message.starts_with("Unexpected 'Am'")) << partial.error().message;

    auto misspelt = ctx.analysis_expression("Amout + 1");
    ASSERT_FALSE(misspelt);
    EXPECT_EQ(misspelt.error(),
              CommandError("Unknown field or variable 'Amout'. Did you mean 'Amount'?", 56, 61));

    auto unlexed = context("SUMMARIZE SUBTOTAL 'x").analysis_expression("'x");
    ASSERT_FALSE(unlexed);
    // The open quote stands at 19. The bound asks just that the error fall within the operand, not
    // where the lexer puts it.
    EXPECT_GE(unlexed.error().start, 19u);

    // An operand the statement does not spell out has no place.
    auto elsewhere = ctx.analysis_expression("Nothing + 1");
    ASSERT_FALSE(elsewhere);
    EXPECT_EQ(elsewhere.error().start, 0u);
    EXPECT_EQ(elsewhere.error().end, 0u);

    EXPECT_EQ(ctx.analysis_subtotals(subtotal::List{{"Amount * 2", "Net"}}),
              (std::vector<std::string>{"Amount * 2", "Net"}));
    EXPECT_EQ(ctx.analysis_subtotals(subtotal::List{{"Amount", "Name"}}).error(),
              CommandError("SUBTOTAL requires numeric fields or expressions: Name", 0, 0));
    EXPECT_EQ(ctx.analysis_subtotals(subtotal::All{}), ctx.numeric());
}

TEST_F(ContextTest, TheCatalogueAnswersTheColumnsOfOtherTables) {
    // This table is made after the fixture's column list was read, so its columns can be found
    // only by asking the engine.
    engine.exec("CREATE TABLE other (Code VARCHAR, \"When\" DATE)");
    const auto read = context("X").catalogue.columns("other");
    ASSERT_TRUE(read) << read.error().message;
    ASSERT_EQ(read->size(), 2u);
    EXPECT_EQ((*read)[0].name, "Code");
    EXPECT_EQ((*read)[1].sql_type, "DATE");
    EXPECT_FALSE(context("X").catalogue.columns("missing"));

    // The name as stored, whatever the case it is asked in; a session result is no table of the
    // folder.
    EXPECT_EQ(context("X").catalogue.stored_name("OTHER"), "other");
    EXPECT_EQ(context("X").catalogue.stored_name("missing").error().message, "Table 'missing' not found");
    // No such result was created in this test, so it is the name itself that is recognised, and
    // the message differs from the one for a missing table.
    EXPECT_EQ(context("X").catalogue.stored_name("_results.r_1").error().message,
              "'_results.r_1' is a session result, not a table");
}

// A planner is handed the catalogue view and no connection, so it cannot query a table's rows.
template <class Planning>
concept HandsAConnection = requires(const Planning& context) { context.conn; };
// This is settled at compile time: a public member named conn on Context would stop the build.
static_assert(!HandsAConnection<Context>);

} // namespace
