/*
 * Runs GAPS and SEQUENCE as command text against a small invoice table and checks both the results
 * and the refusals. The fixture creates the table, run() sends the text, and the tests read the
 * reply's JSON: the outcome with its column list and row count, the variables set along the way,
 * or an error with its position. Both tests are tables of cases looped over one fixture instance,
 * so a later case runs in the state the earlier ones left.
 */
#include <gtest/gtest.h>

#include <string>

#include "store/folder.hpp"
#include "support/dispatch_harness.hpp"
#include "support/folder_commands.hpp"

namespace {

using nlohmann::ordered_json;
using testing_support::DispatchHarness;

constexpr const char* wf = R"("workspace_id":"workspace","folder_id":"ledgers")";

// GAPS and SEQUENCE through "run_command" on a folder "ledgers": an invoice series with numbers 4, 5,
// 6 and 9 missing, and monthly payments with March and April missing for customer A.
struct GapsSequenceRunFixture : testing_support::FolderCommands {
    GapsSequenceRunFixture() : FolderCommands("Ledgers", "ledgers", "Invoices") {}

    // The base goes first because the table is created in the folder it prepares.
    void SetUp() override {
        FolderCommands::SetUp();
        sql("CREATE TABLE Invoices (InvNo BIGINT, Posted DATE);"
            "INSERT INTO Invoices VALUES (1, '2024-01-05'), (2, '2024-01-20'), (3, '2024-02-02'), "
            "(7, '2024-05-11'), (8, '2024-05-12'), (10, '2024-05-30')");
    }

    // Names with their engine types: the listing's types are part of what is checked.
    static std::string column_names(const ordered_json& outcome) {
        std::string out;
        for (const auto& column : outcome["meta"]["columns"]) {
            out += (out.empty() ? "" : "|") + column["name"].get<std::string>() + ":" +
                   column["sql_type"].get<std::string>();
        }
        return out;
    }

    // Values are strings, so counts are compared as text such as "2". An absent variable gives
    // "(none)", which makes the comparison fail with a readable text.
    static std::string variable(const ordered_json& value, const std::string& name) {
        for (const auto& v : value["variables"]) {
            if (v["name"] == name) {
                return v["value"].get<std::string>();
            }
        }
        return "(none)";
    }
};

TEST_F(GapsSequenceRunFixture, ResultsAreSessionTablesWithTheirCountsAsVariables) {
    // The first case lists 4, 5, 6 and 9, so four rows, while its variable counts the two gaps, 3
    // to 7 and 8 to 10. The second has a row each for March and April, between 2024-02-02 and
    // 2024-05-11. In the third, InvNo must fall as Posted rises; it runs 1, 2, 3, 7, 8, 10
    // instead, so each of the five rows after the first is out of order.
    const struct {
        const char* text;
        const char* label;
        int rows;
        const char* columns;
        const char* variable;
        const char* count;
    } cases[] = {
        {"GAPS ON InvNo MISSING 5", "GAPS", 4,
         "LAST_VALUE:BIGINT|NEXT_VALUE:BIGINT|MISSING_VALUE:BIGINT|GAP_START:BIGINT|GAP_END:BIGINT|"
         "GAP_SIZE:HUGEINT|IS_RANGE:BOOLEAN",
         "GAPDUP1", "2"},
        {"GAPS ON Posted EVERY 1 MONTH EACH PERIOD", "GAPS", 2,
         "PERIOD_START:DATE|PERIOD_END:DATE|LAST_DATE:DATE|NEXT_DATE:DATE|PERIODS_MISSED:BIGINT", "GAPDUP1",
         "2"},
        {"SEQUENCE ON Posted ORDER InvNo D", "SEQUENCE", 5,
         "InvNo:BIGINT|Posted:DATE|Previous_InvNo:BIGINT|Previous_Posted:DATE", "WRITE1", "5"},
    };
    for (const auto& c : cases) {
        auto reply = run(c.text);
        // Stops here on failure, since an error reply has no outcome for the lines below to read.
        ASSERT_TRUE(reply.ok) << c.text << ": " << reply.error();
        EXPECT_EQ(reply.value["command"], c.label) << c.text;
        const auto& outcome = reply.value["outcome"];
        EXPECT_EQ(outcome["kind"], "table") << c.text;
        EXPECT_EQ(outcome["label"], c.label) << c.text;
        EXPECT_EQ(outcome["permanent"], false) << c.text;
        EXPECT_EQ(outcome["meta"]["row_count"], c.rows) << c.text;
        EXPECT_EQ(column_names(outcome), c.columns) << c.text;
        EXPECT_EQ(variable(reply.value, c.variable), c.count) << c.text;
    }
}

TEST_F(GapsSequenceRunFixture, RefusalsAreAnsweredWithTheirPlace) {
    // Positions are character offsets with an exclusive end: FORTNIGHT occupies 23 to 32 of its
    // text. Equal values at the text's length, such as 23 for "GAPS ON InvNo MISSING 0", point
    // just past the last word, and 0, 0 comes with refusals that single out no word.
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"GAPS ON InvNo MISSING 0",
         R"({"message":"MISSING needs a positive whole-number limit smaller than 2^63","start":23,"end":23})"},
        {"GAPS ON Posted EVERY 1 FORTNIGHT",
         R"({"message":"EVERY needs a period after the number: DAY, WEEK, MONTH, QUARTER or YEAR","start":23,"end":32})"},
        {"GAPS ON InvNo EVERY 1 MONTH",
         R"({"message":"GAPS EVERY needs a date or date-time field; change the column's type to Date first","start":0,"end":0})"},
        {"GAPS ON InvNo TO PRINT",
         R"({"message":"GAPS printing/graphs are not supported by this desktop engine; use SCREEN, a table, or a text file","start":0,"end":0})"},
        {"SEQUENCE ON InvNo TO Listing",
         R"({"message":"SEQUENCE supports SCREEN or report files","start":28,"end":28})"},
        {"SEQUENCE ON InvNo ORDER Posted PRESORT",
         R"({"message":"SEQUENCE takes ORDER or PRESORT, not both","start":38,"end":38})"},
    };
    for (const auto& c : cases) {
        auto reply = run(c.text);
        ASSERT_FALSE(reply.ok) << c.text;
        // Compares the serialized text, so the members and their order are fixed as well as the
        // values.
        EXPECT_EQ(reply.value.dump(), c.error) << c.text;
    }
}

} // namespace
