/*
 * Checks CALCULATE, which answers a single row of named values, and DEFINE FIELD, which appends a
 * computed column to the source rows. Command texts are parsed and planned by the shared fixture
 * over its seven-record sales table, and the plan is then inspected directly or turned into SQL
 * and run on the fixture's engine. CALCULATE results go through a local helper because their
 * output is a list of scalars, while DEFINE FIELD uses the inherited helpers that read stored rows
 * in record order. Refused texts are matched against a part of their error message.
 */
#include <gtest/gtest.h>

#include "analytics/commands/types.hpp"
#include "shaping_engine.hpp"

namespace {

using analytics::binder::Ty;
using analytics::binder::Variable;
using analytics::plan::ScalarItem;
using analytics::testing::Row;
using analytics::testing::Rows;
using analytics::testing::ShapingTest;
namespace output = analytics::plan::output;

// The inherited stored() excludes and sorts by the sqlgen::rn() column; the helper here selects
// the scalar items by name instead, so it does not depend on that column.
class CalculateTest : public ShapingTest {
  protected:
    // The names, labels and values of the one row a CALCULATE yields.
    std::vector<std::string> scalars(const std::string &text, const std::string &table = "sales",
                                     std::uint64_t current_row = 0) {
        auto planned = plan(text, table, current_row);
        EXPECT_TRUE(planned) << text << ": " << (planned ? "" : planned.error().to_string());
        std::vector<std::string> out;
        if (!planned) {
            return out;
        }
        EXPECT_EQ(planned->command, "CALCULATE");
        EXPECT_TRUE(planned->variables.empty());
        const auto &items = std::get<output::Scalars>(planned->planned.output).items;
        std::string select;
        for (const auto &item : items) {
            EXPECT_FALSE(item.store) << text;
            // Item names such as 365 * 24 are expression text, so they must be quoted to be read
            // as column names. The cast lets numbers, texts and booleans all come back as strings
            // to compare.
            select += (select.empty() ? "" : ", ") + std::string("CAST(") + ::names::quote_ident(item.name) +
                      " AS VARCHAR)";
        }
        const Rows rows = engine.rows("SELECT " + select + " FROM (" +
                                      analytics::sqlgen::to_sql(planned->planned.plan) + ")");
        EXPECT_EQ(rows.size(), 1u) << text;
        // EXPECT_EQ does not stop the function, so the row count is tested again before rows[0] is
        // read.
        for (std::size_t i = 0; i < items.size() && rows.size() == 1; ++i) {
            out.push_back(items[i].name + "|" + items[i].label + "|" + rows[0][i].value_or("NULL"));
        }
        return out;
    }
};

TEST_F(CalculateTest, AnswersOneRowOfScalars) {
    using Out = std::vector<std::string>;
    EXPECT_EQ(scalars("CALCULATE 365 * 24"), (Out{"365 * 24|365 * 24|8760"}));
    // Names are made unique without regard to case, since total and TOTAL would clash with Total
    // as columns. The label keeps the spelling that was typed.
    EXPECT_EQ(scalars("CALCULATE 1 AS Total, 2 AS total, 3 AS TOTAL"),
              (Out{"Total|Total|1", "total (2)|total|2", "TOTAL (3)|TOTAL|3"}));
    // The second item already holds the name x (2), so the repeated x becomes x (3).
    EXPECT_EQ(scalars("CALCULATE 1 AS x, 2 AS 'x (2)', 3 AS x"),
              (Out{"x|x|1", "x (2)|x (2)|2", "x (3)|x|3"}));
    // Fields read the current record; without one they are NULL.
    EXPECT_EQ(scalars("CALCULATE Amount * 2, Vendor"),
              (Out{"Amount * 2|Amount * 2|100.0", "Vendor|Vendor|A"}));
    // current_row counts from 0, so 4 is the record with Id 5 and amount 1200.
    EXPECT_EQ(scalars("CALCULATE amount", "sales", 4), (Out{"amount|amount|1200.0"}));
    EXPECT_EQ(scalars("CALCULATE Amount", "empty"), (Out{"Amount|Amount|NULL"}));
    // Row 99 lies past the seven records, yet the answer is still one row, holding NULL.
    EXPECT_EQ(scalars("CALCULATE Amount", "sales", 99), (Out{"Amount|Amount|NULL"}));
    // The variable is stored under an upper-case key and found from the lower-case rate1: 0.5 * 4
    // gives 2.0.
    variables["RATE1"] = Variable{"0.5", "0.5", Ty::Number};
    EXPECT_EQ(scalars("CALCULATE rate1 * 4 AS r"), (Out{"r|r|2.0"}));

    auto planned = plan("CALCULATE 'a' AS t, 1 > 0 AS b");
    ASSERT_TRUE(planned);
    EXPECT_EQ(std::get<output::Scalars>(planned->planned.output).items,
              (std::vector<ScalarItem>{{"t", "t", false, Ty::Text}, {"b", "b", false, Ty::Bool}}));
    // Nothing names a field, so no table is read.
    EXPECT_EQ(analytics::sqlgen::to_sql(planned->planned.plan).find("FROM"), std::string::npos);
}

TEST_F(CalculateTest, NamesFieldsAtAnyDepth) {
    using analytics::commands::calculate_command_planner::uses_fields;
    const auto columns = engine.columns("sales");
    EXPECT_TRUE(uses_fields(analytics::testing::expression("abs(-(1 + AMOUNT))"), columns));
    // Othr is no column, and the quoted 'Amount' is a text literal, so neither counts as a use of
    // a field.
    EXPECT_FALSE(uses_fields(analytics::testing::expression("abs(-(1 + Othr)) + 'Amount'"), columns));
}

TEST_F(ShapingTest, DefineFieldAddsAComputedField) {
    EXPECT_EQ(names("DEFINE FIELD Net COMPUTED Amount - Id"),
              (std::vector<std::string>{"Region", "Amount", "Vendor", "Id", "Net"}));
    const Rows net = rows("DEFINE FIELD Net COMPUTED Amount - Id");
    ASSERT_EQ(net.size(), 7u);
    // Row index 1 is Id 2 with amount 300, so Net is 300 - 2 = 298. Record 4 has a NULL amount,
    // which makes its Net NULL.
    EXPECT_EQ(std::stod(net[1][4].value()), 298.0);
    EXPECT_EQ(net[3][4], std::nullopt);

    const std::string band = "DEFINE FIELD Band COMPUTED 'High' IF Amount > 1000 'Low' IF Amount > 100";
    // The first condition that holds decides: 2000 passes both tests and gets High. An amount of
    // 50 and the NULL amount pass neither and take the closing value, or NULL when there is none,
    // as the next check shows.
    EXPECT_EQ(column(band + " 'None'", 4), (Row{"None", "Low", "None", "None", "High", "Low", "High"}));
    EXPECT_EQ(column(band, 4), (Row{std::nullopt, "Low", std::nullopt, std::nullopt, "High", "Low", "High"}));
    EXPECT_EQ(names("DEFINE FIELD [Net Amount] COMPUTED 1").back(), "Net Amount");
    EXPECT_EQ(names("DEFINE FIELD ' Pad ' COMPUTED 1").back(), "Pad");
    EXPECT_EQ(names("DEFINE FIELD KEY COMPUTED 1").back(), "KEY");

    auto opened = plan(band + " 'None' OPEN");
    ASSERT_TRUE(opened) << opened.error().to_string();
    EXPECT_TRUE(opened->open);
    auto named = plan("DEFINE FIELD x COMPUTED 1 TO Wider");
    ASSERT_TRUE(named);
    EXPECT_EQ(std::get<output::Table>(named->planned.output).table, "Wider");
    EXPECT_EQ(named->command, "DEFINE FIELD");

    auto parts = analytics::commands::script_parts("DEFINE FIELD x COMPUTED 1 APPEND");
    EXPECT_FALSE(parts); // APPEND ends the command and starts no statement of its own
}

TEST_F(ShapingTest, CalculateAndDefineFieldFailures) {
    struct Case {
        const char *text;
        const char *message; // contained in the error
    } cases[] = {
        {"CALCULATE 1 AS", "expected a quoted text literal"},
        {"CALCULATE 1 AS 5", "expected a quoted text literal"},
        {"CALCULATE 1 AS ,", "expected a quoted text literal"},
        {"CALCULATE 1 2", "Unexpected trailing token"},
        {"CALCULATE nothing1", "nothing1"},
        {"CALCULATE", "expected a field or value"},
        {"DEFINE FIELD x COMPUTED", "expected a value"},
        {"DEFINE FIELD x COMPUTED SORT ON y", "expected a value"},
        {"DEFINE FIELD COMPUTED 1", "expected a field or table name"},
        {"DEFINE FIELD 5 COMPUTED 1", "expected a field or table name"},
        {"DEFINE x COMPUTED 1", "Field"},
        {"DEFINE FIELD x 1", "Computed"},
        {"DEFINE FIELD '  ' COMPUTED 1", "DEFINE FIELD needs a field name"},
        {"DEFINE FIELD amount COMPUTED 1", "'amount' is already a field in this table; choose another name"},
        {"DEFINE FIELD x COMPUTED 1 TO SCREEN",
         "DEFINE FIELD writes to a table: use TO <table name>, or leave TO out to view the result"},
        {"DEFINE FIELD x COMPUTED 1 TO 'x.csv'",
         "DEFINE FIELD writes to a table: use TO <table name>, or leave TO out to view the result"},
        {"DEFINE FIELD x COMPUTED 1 IF Vendor", "IF needs a condition"},
        {"DEFINE FIELD x COMPUTED 1 IF Amount > 0 'a'", "Every value must be the same type"},
    };
    for (const auto &c : cases) {
        // A text that plans by mistake gives an empty message, which contains none of the expected
        // parts, so it fails here as well as inside failure().
        EXPECT_NE(failure(c.text).find(c.message), std::string::npos) << c.text << ": " << failure(c.text);
    }
}

} // namespace
