/*
 * Runs the summarizing commands against 1200 generated sales records and compares label, row count
 * and column names with values worked out from that data. The fixture builds the table before each
 * test. One loop expects results, apart from a single case marked as a refusal, and the other
 * expects errors with an exact message and position. Changing the formulas or the number of
 * records means working out the expectations again.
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

// The summary commands through "run_command" on a folder "ledgers" with a table Sales.
struct SummaryRunFixture : testing_support::FolderCommands {
    SummaryRunFixture() : FolderCommands("Ledgers", "ledgers", "Sales") {}

    void SetUp() override {
        FolderCommands::SetUp();
        // Amount rises from 0.1 to 120 in steps of 0.1, every third record is East, and Posted
        // goes back five days per record from 2024-01-31. The 1200 different Ids matter too: they
        // exceed the limit of 1000 column values that a PIVOT refusal below relies on.
        sql("CREATE TABLE Sales AS SELECT range AS Id, CAST(range AS DECIMAL(18,2)) / 10 + 0.1 AS Amount, "
            "CASE WHEN range % 3 = 0 THEN 'East' ELSE 'West' END AS Region, DATE '2024-01-31' - CAST(range "
            "AS "
            "INTEGER) * 5 AS Posted FROM range(1200)");
    }
};

TEST_F(SummaryRunFixture, ResultsAreSessionTablesLabelledWithTheCommand) {
    // Two leading digits run from 10 to 99, hence 90 rows. AGE splits at 30 and 60 days into three
    // buckets, times two regions makes 6. PIVOT gives one row per region and a grand total.
    const struct {
        const char* text;
        const char* label;
        int rows;
        const char* columns;
    } cases[] = {
        {"BENFORD ON Amount LEADING 2", "BENFORD", 90, "Leading Digits|Actual Count|Expected Count"},
        {"AGE ON Posted CUTOFF 20240131 INTERVAL 30,60 SUBTOTAL Amount KEY Region", "AGE", 6,
         "age_bucket|row_count|Region|Amount_subtotal"},
        {"STATISTICS ON Amount NUMBER 2", "STATISTICS", 11, "Statistic|Amount"},
        {"CLASSIFY ON Region INTERVALS 1 SUBTOTAL Amount", "CLASSIFY", 2, "Region|COUNT|Amount"},
        {"STRATIFY ON Amount FREE 0,50,100 SUPPRESS KEY Region IF Id < 6", "STRATIFY", 8,
         "STRATUM|LOWER_BOUND|UPPER_BOUND|Region|COUNT|Amount_SUM"},
        {"PIVOT ROWS Region VALUES COUNT, SUM(Amount)", "PIVOT", 3,
         "Region|Count|Sum of Amount|Row Type|Level"},
        {"CROSSTAB Region COLUMNS Region = 'East' COUNT", "", 0, ""},
    };
    for (const auto& c : cases) {
        auto reply = run(c.text);
        // An empty label marks a case that must be refused; it is checked here and skips the table
        // checks. The expected error is fixed, so another such case would need its own text.
        if (*c.label == '\0') {
            // A COLUMNS operand must name a field.
            ASSERT_FALSE(reply.ok) << c.text;
            EXPECT_EQ(reply.value.dump(),
                      R"({"message":"Unknown field 'Region = 'East''","start":24,"end":39})");
            continue;
        }
        ASSERT_TRUE(reply.ok) << c.text << ": " << reply.error();
        EXPECT_EQ(reply.value["command"], c.label) << c.text;
        const auto& outcome = reply.value["outcome"];
        EXPECT_EQ(outcome["kind"], "table") << c.text;
        EXPECT_EQ(outcome["label"], c.label) << c.text;
        EXPECT_EQ(outcome["permanent"], false) << c.text;
        EXPECT_EQ(outcome["meta"]["row_count"], c.rows) << c.text;
        EXPECT_EQ(column_names(outcome), c.columns) << c.text;
    }
}

TEST_F(SummaryRunFixture, RefusalsAreAnsweredWithTheirPlace) {
    // Positions count characters from 0: KEY in the second case spans 37 to 40. Tokens count from
    // 0 as well, so with PIVOT as #0 and the brackets counted singly, KEY is #8. AGE is placed at
    // 21, the end of its text, and refusals that depend on the data or the bounds carry 0 and 0.
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"AGE ON Posted TO Aged",
         R"({"message":"Cannot send age output to a table select other places","start":21,"end":21})"},
        {"PIVOT ROWS Region VALUES SUM(Amount) KEY Id",
         R"({"message":"Unexpected `Some(Key)` at token #8, #PIVOT expects ROWS, COLUMNS, VALUES, NOSUBTOTALS, NOGRANDTOTAL, IF, TO … ","start":37,"end":40})"},
        {"PIVOT ROWS Region COLUMNS Id VALUES COUNT",
         R"({"message":"PIVOT: the COLUMNS field has more than 1000 different values. Choose a field with fewer values, or move it to ROWS.","start":0,"end":0})"},
        {"BENFORD ON Region",
         R"({"message":"BENFORD needs numeric fields; 'Region' is not numeric","start":0,"end":0})"},
        {"STRATIFY ON Amount MINIMUM 5 MAXIMUM 5",
         R"({"message":"Invalid STRATIFY bounds or interval count","start":0,"end":0})"},
    };
    for (const auto& c : cases) {
        auto reply = run(c.text);
        ASSERT_FALSE(reply.ok) << c.text;
        EXPECT_EQ(reply.value.dump(), c.error) << c.text;
    }
}

} // namespace
