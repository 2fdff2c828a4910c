/*
 * Sends command texts to a folder database of 300 known records and compares the replies with
 * expected values written out by hand. The fixture fills the table before each test, and the
 * expected row counts follow from its formulas, so data and expectations must change together.
 * Accepted commands are checked for label, columns and a non-permanent outcome, refused ones for
 * the exact error text. One test bypasses the fixture's run() and calls the harness itself,
 * because it samples a different table.
 */
#include <gtest/gtest.h>

#include <string>

#include "store/folder.hpp"
#include "support/dispatch_harness.hpp"
#include "support/folder_commands.hpp"

namespace {

using nlohmann::ordered_json;
using testing_support::DispatchHarness;

constexpr const char* wf = R"("workspace_id":"workspace","folder_id":"audit")";

// SAMPLE, CLUSTER and COMPUTE through "run_command" on a folder "audit" with a table Loans.
struct SamplingRunFixture : testing_support::FolderCommands {
    // The second argument is the folder id and must stay equal to the folder_id in wf, which the
    // hand-built request below uses.
    SamplingRunFixture() : FolderCommands("Audit", "audit", "Loans") {}

    void SetUp() override {
        FolderCommands::SetUp();
        // Id runs from 0 to 299. Amount cycles from 100 to 590 every 50 records, Pct from 0 to 6,
        // and Term through 12, 24 and 36, so Id 4 has Amount 140, Pct 4, Term 24 and Loan L4.
        sql("CREATE TABLE Loans AS SELECT range AS Id, CAST(100 + range % 50 * 10 AS DECIMAL(18,2)) AS "
            "Amount, "
            "CAST(range % 7 AS DOUBLE) AS Pct, 12 + range % 3 * 12 AS Term, 'L' || range AS Loan "
            "FROM range(300)");
    }
};

TEST_F(SamplingRunFixture, ResultsAreSessionTablesLabelledWithTheCommand) {
    // The counts come from the data: 300 records at INTERVAL 10 give 30 rows, and COMPUTE without
    // fields gives a single row. The schedule has one row per loan and month, so Ids 0 to 3 with
    // terms 12, 24, 36 and 12 give 84.
    const struct {
        const char* text;
        const char* label;
        // Zero means the count is not checked, as for the RANDOM sample.
        int rows;
        const char* columns;
    } cases[] = {
        {"SAMPLE ON RECORD INTERVAL 10 FIXED 3 FIELDS Id Amount", "SAMPLE", 30, "Id|Amount"},
        {"SAMPLE ON Amount CELL INTERVAL 1000 CUTOFF 500 RANDOM 4 SUBSAMPLE FIELDS Id", "SAMPLE", 0,
         "Id|SUBSAMPLE"},
        {"CLUSTER ON Amount Pct KVALUE 3 ITERATIONS 50 INITIALIZATIONS 2 SEED 11 OTHER Loan", "CLUSTER", 300,
         "Cluster|Amount|Pct|Loan"},
        {"COMPUTE PRINCIPAL 12000 RATE 12 TERM 12", "COMPUTE", 1,
         "Principal|Rate %|Months|Straight Installment|Straight Interest|Straight Total|Reducing "
         "Installment|Reducing Interest|Reducing Total|Interest Saved"},
        {"COMPUTE PRINCIPAL Amount RATE 6 TERM [Term] KEY Loan SCHEDULE METHOD REDUCING IF Id < 4", "COMPUTE",
         12 + 24 + 36 + 12, "Loan|Month|Opening Balance|Interest|Principal Paid|Installment|Closing Balance"},
    };
    for (const auto& c : cases) {
        auto reply = run(c.text);
        ASSERT_TRUE(reply.ok) << c.text << ": " << reply.error();
        EXPECT_EQ(reply.value["command"], c.label) << c.text;
        const auto& outcome = reply.value["outcome"];
        EXPECT_EQ(outcome["kind"], "table") << c.text;
        EXPECT_EQ(outcome["label"], c.label) << c.text;
        EXPECT_EQ(outcome["permanent"], false) << c.text;
        if (c.rows > 0) {
            EXPECT_EQ(outcome["meta"]["row_count"], c.rows) << c.text;
        }
        EXPECT_EQ(column_names(outcome), c.columns) << c.text;
    }
}

TEST_F(SamplingRunFixture, ClusterKeepsItsStatementShort) {
    // The clusters reach the engine through a table of the run's connection: the statement that
    // the reply and the command log keep does not grow with the records.
    auto reply = run("CLUSTER ON Amount Pct KVALUE 4 ITERATIONS 20 INITIALIZATIONS 1 SEED 3");
    ASSERT_TRUE(reply.ok) << reply.error();
    EXPECT_LT(reply.value["sql"].get<std::string>().size(), 1000u);
    EXPECT_EQ(reply.value["outcome"]["meta"]["row_count"], 300);
}

TEST_F(SamplingRunFixture, NoReplacementSaysHowManyWereSelected) {
    // Three records cannot fill five selections without repeats, so the reply has to come back
    // with fewer rows than NUMBER asked for.
    sql("CREATE TABLE Heavy AS SELECT * FROM (VALUES (1, 9000.0), (2, 500.0), (3, 500.0)) v(Id, Amount)");
    auto reply = h.call(
        "run_command",
        "{" + std::string(wf) +
            R"(,"table":"Heavy","text":"SAMPLE ON Amount NUMBER 5 RANDOM 1 NOREPLACEMENT FIELDS Id"})");
    ASSERT_TRUE(reply.ok) << reply.error();
    const auto rows = reply.value["outcome"]["meta"]["row_count"].get<int>();
    EXPECT_LT(rows, 5);
    // The label is built from the row count just read, so the test ties the two together without
    // fixing which records the seed picks.
    EXPECT_EQ(reply.value["outcome"]["label"], "SAMPLE (" + std::to_string(rows) + " of 5 selected)");
}

TEST_F(SamplingRunFixture, RefusalsAreAnsweredWithTheirPlace) {
    // A missing clause is placed at the end of the text, as in start 28 for a command of 28
    // characters. A wrong word gets its own span: WEEKS covers 43 to 48. Refusals about a value or
    // a field type carry 0 and 0.
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"SAMPLE ON RECORD INTERVAL 10",
         R"({"message":"SAMPLE needs RECORD or FIELDS and the field names","start":28,"end":28})"},
        {"SAMPLE ON Amount INTERVAL 100 FIXED 200 RECORD",
         R"({"message":"FIXED must be between 0 and INTERVAL","start":0,"end":0})"},
        {"SAMPLE ON Amount NUMBER 10000000000000000000 RECORD",
         R"({"message":"NUMBER must be at most 9223372036854775807","start":0,"end":0})"},
        {"CLUSTER ON Amount KVALUE 3 ITERATIONS 20",
         R"({"message":"CLUSTER requires INITIALIZATIONS","start":40,"end":40})"},
        {"CLUSTER ON Loan KVALUE 3 ITERATIONS 20 INITIALIZATIONS 1",
         R"({"message":"CLUSTER requires numeric fields: Loan","start":0,"end":0})"},
        {"COMPUTE PRINCIPAL 1000 RATE 5 TERM 601",
         R"({"message":"COMPUTE: TERM must be between 1 and 600 months","start":0,"end":0})"},
        {"COMPUTE PRINCIPAL 1000 RATE 5 TERM 12 UNIT WEEKS",
         R"({"message":"Unexpected `Some(Text(\"WEEKS\"))` at token #8, #COMPUTE: UNIT must be MONTHS or YEARS ","start":43,"end":48})"},
        {"COMPUTE PRINCIPAL Amount RATE 5 TERM 12 SCHEDULE",
         R"({"message":"COMPUTE: SCHEDULE with field inputs needs a KEY clause to identify loans","start":0,"end":0})"},
    };
    for (const auto& c : cases) {
        auto reply = run(c.text);
        ASSERT_FALSE(reply.ok) << c.text;
        // Compares the serialized text, so the order of the keys counts as well as their values.
        EXPECT_EQ(reply.value.dump(), c.error) << c.text;
    }
}

} // namespace
