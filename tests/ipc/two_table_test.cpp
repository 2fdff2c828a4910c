/*
 * Sends two-table commands as text to one folder and compares the replies with fixed tables of
 * cases. SetUp creates three small tables; run() then executes a command and hands back the reply
 * that the tests take apart. Within a test the cases share one session, so they depend on their
 * order: a table opened as SECONDARY stays the second table for the commands after it until
 * another OPEN replaces it. Moving or removing an OPEN row therefore changes what later rows mean.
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

// The two-table commands and APPEND through "run_command" on a folder "ledgers".
struct TwoTableRunFixture : testing_support::FolderCommands {
    TwoTableRunFixture() : FolderCommands("Ledgers", "ledgers", "Payments") {}

    // The rows hold the edge cases the expectations count on: V1 occurs twice in both Payments and
    // Vendors, each of the two has one NULL key, V2 is missing from Vendors and V3 from Payments.
    void SetUp() override {
        FolderCommands::SetUp();
        sql("CREATE TABLE Payments (Id INTEGER, Vendor VARCHAR, Amount DECIMAL(10,2), Paid DATE);"
            "INSERT INTO Payments VALUES (1, 'V1', 100.00, '2024-01-05'), (2, 'V2', 250.50, '2024-01-02'),"
            "  (3, NULL, 75.00, '2024-01-09'), (4, 'V1', 20.00, '2024-01-03');"
            "CREATE TABLE Vendors (Vendor VARCHAR, Name VARCHAR, Approved DATE);"
            "INSERT INTO Vendors VALUES ('V1', 'Acme', '2024-01-01'), ('V1', 'Acme Ltd', '2024-01-04'),"
            "  (NULL, 'Ghost', '2024-01-01'), ('V3', 'Cog', '2024-01-01');"
            "CREATE TABLE March (Id INTEGER, Amount VARCHAR, Vendor VARCHAR, Paid DATE);"
            "INSERT INTO March VALUES (9, '12.00', 'V2', '2024-03-01')");
    }
};

// UNMATCHED gives 2 rows, payment 2 because V2 is no vendor and payment 3 because its key is NULL.
// FIRSTUSE gives 1, as V1 is the one key found on both sides. APPEND stacks 4 + 1 rows. MERGE runs
// after Payments was opened as its own second table, so it yields 4 + 4 = 8 and keeps equal Ids.
TEST_F(TwoTableRunFixture, CommandsAnswerTheirTables) {
    const struct {
        const char* text;
        const char* table; // empty: a session result
        int rows;
        const char* columns;
    } cases[] = {
        {"OPEN Vendors SECONDARY", "Vendors", 4, "Vendor|Name|Approved"},
        // V1 meets both Acme records; the NULL keys of payment 3 and of Ghost meet nothing.
        {"JOIN PKEY Vendor FIELDS Id Vendor SKEY Vendor WITH Vendor Name MANY", "", 4,
         "Id|Vendor|Vendor_SECONDARY|Name"},
        {"JOIN PKEY Vendor FIELDS Id SKEY Vendor UNMATCHED", "", 2, "Id"},
        {"FIRSTUSE ON Paid PKEY Vendor SKEY Vendor ACTIVATED Approved", "", 1,
         "Id|Vendor|Amount|Paid|Approved (Vendors)|DAYS_TO_FIRST"},
        {"APPEND Payments March ASCHAR SOURCETABLE TO Stacked", "Stacked", 5,
         "Id|Vendor|Amount|Paid|SOURCE_TABLE"},
        {"OPEN Payments SECONDARY", "Payments", 4, "Id|Vendor|Amount|Paid"},
        {"MERGE ON Id TO Merged", "Merged", 8, "Id|Vendor|Amount|Paid"},
    };
    for (const auto& c : cases) {
        auto reply = run(c.text);
        // ASSERT ends the test at the first refused command, since later cases may need the second
        // table it was to open.
        ASSERT_TRUE(reply.ok) << c.text << ": " << reply.error();
        const auto& outcome = reply.value["outcome"];
        EXPECT_EQ(outcome["kind"], "table") << c.text;
        if (*c.table != '\0') {
            EXPECT_EQ(outcome["table"], c.table) << c.text;
        } else {
            // The number in a session result's name depends on the results before it, so the
            // prefix alone is compared.
            EXPECT_TRUE(outcome["table"].get<std::string>().starts_with("_results.r_")) << c.text;
            EXPECT_EQ(outcome["permanent"], false) << c.text;
        }
        EXPECT_EQ(outcome["meta"]["row_count"], c.rows) << c.text;
        EXPECT_EQ(column_names(outcome), c.columns) << c.text;
    }
}

// Positions count characters from 0. "MERGE ON Id TO Merged FIRST 0" is 29 characters long, so 29
// is the place just after the bad number; a refusal about the tables themselves carries 0 and 0.
// The first case must run before the OPEN, while there is no second table.
TEST_F(TwoTableRunFixture, RefusalsAreAnsweredWithTheirPlace) {
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"JOIN PKEY Vendor FIELDS ALL SKEY Vendor",
         R"({"message":"Open a SECONDARY table before this command","start":0,"end":0})"},
        {"APPEND Payments March",
         R"({"message":"These fields have different data types in the tables: Amount. Add ASCHAR to append them as text.","start":0,"end":0})"},
        {"APPEND Payments march", R"({"message":"Table 'march' not found","start":0,"end":0})"},
        {"OPEN March SECONDARY", nullptr},
        // March holds Amount as text and its columns in another order: MERGE refuses rather than
        // turning the amounts into text.
        {"MERGE ON Id TO Merged",
         R"({"message":"MERGE requires matching schemas: 'Amount' is number in the primary table and text in the secondary table","start":0,"end":0})"},
        {"MERGE ON Id TO Merged FIRST 0",
         R"({"message":"FIRST/NEXT needs a positive whole number","start":29,"end":29})"},
        {"FIRSTUSE ON Paid PKEY Vendor SKEY Vendor ACTIVATED Paid MINDAYS 2.5",
         R"({"message":"MINDAYS needs a whole number of days, 0 or more, e.g. MINDAYS 5","start":67,"end":67})"},
    };
    for (const auto& c : cases) {
        auto reply = run(c.text);
        // A null error marks a step that must succeed because the cases after it need its effect.
        if (c.error == nullptr) {
            ASSERT_TRUE(reply.ok) << c.text << ": " << reply.error();
            continue;
        }
        ASSERT_FALSE(reply.ok) << c.text;
        EXPECT_EQ(reply.value.dump(), c.error) << c.text;
    }
}

} // namespace
