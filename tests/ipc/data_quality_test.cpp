/*
 * Sends data-quality commands as text and checks the replies: a command that works answers with a
 * table that is not permanent, and one that is refused answers with a message and a position in
 * the text. The fixture fills its tables before each test, and the expected counts follow from
 * those rows, so the two must be changed together. Within a test the cases run one after another
 * on the same folder.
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

// VERIFY, CLEAN and TRANSPOSE through "run_command" on a folder "ledgers" with a table Ledger.
struct DataQualityRunFixture : testing_support::FolderCommands {
    DataQualityRunFixture() : FolderCommands("Ledgers", "ledgers", "Ledger") {}

    void SetUp() override {
        // The base set-up comes first, since the statements below need its folder.
        FolderCommands::SetUp();
        sql("CREATE TABLE Ledger (Vendor VARCHAR, Amount DECIMAL(10,2), Note VARCHAR); INSERT INTO Ledger "
            "VALUES ('Acme', 10.50, ' a-b '), ('Bolt', NULL, ''), ('Cato', 3.00, NULL)");
        sql("CREATE TABLE Lonely (Solo INTEGER)");
        // The keys run from 0 to 1000, which is 1001 different values, one more than TRANSPOSE
        // accepts.
        sql("CREATE TABLE Keys AS SELECT range AS k, range AS v FROM range(1001)");
    }
};

TEST_F(DataQualityRunFixture, CommandsAnswerTheirTables) {
    const struct {
        const char* text;
        const char* table;
        const char* columns;
        // VERIFY counts records, not failing fields: Bolt lacks both fields and Cato one, which
        // gives 2. TRANSPOSE gives one row for each column after the first.
        int rows;
    } cases[] = {
        {"VERIFY FIELDS Amount Note", "Ledger", "record_number|error_reason", 2},
        {"CLEAN ON Note REMOVE '-' TRIM AUGMENT", "Ledger", "Vendor|Amount|Note|Note_clean", 3},
        {"TRANSPOSE", "Ledger", "Vendor|Acme|Bolt|Cato", 2},
    };
    for (const auto& c : cases) {
        auto reply = run(c.text, c.table);
        ASSERT_TRUE(reply.ok) << c.text << ": " << reply.error();
        const auto& outcome = reply.value["outcome"];
        EXPECT_EQ(outcome["kind"], "table") << c.text;
        EXPECT_EQ(outcome["permanent"], false) << c.text;
        EXPECT_EQ(outcome["meta"]["row_count"], c.rows) << c.text;
        std::string columns;
        for (const auto& column : outcome["meta"]["columns"]) {
            columns += (columns.empty() ? "" : "|") + column["name"].get<std::string>();
        }
        EXPECT_EQ(columns, c.columns) << c.text;
    }
}

TEST_F(DataQualityRunFixture, RefusalsAreAnsweredWithTheirPlace) {
    const struct {
        const char* text;
        const char* table;
        // The whole reply is compared. Positions count characters from 0 and end is exclusive, so
        // Nope in "VERIFY FIELDS Nope" is 14 to 18. Refusals about the table itself carry 0 and 0.
        const char* error;
    } cases[] = {
        {"VERIFY FIELDS", "Ledger",
         R"({"message":"Unexpected `VERIFY` at token #2, #Please provide fields to verify ","start":13,"end":13})"},
        {"VERIFY FIELDS Nope", "Ledger", R"({"message":"Unknown field 'Nope'","start":14,"end":18})"},
        {"CLEAN ON Note REMOVE TRIM", "Ledger",
         R"({"message":"Unexpected `TEXT` at token #4, #Expect a name or a quoted text ","start":21,"end":25})"},
        {"TRANSPOSE", "Lonely", R"({"message":"TRANSPOSE requires at least two columns","start":0,"end":0})"},
        {"TRANSPOSE", "Keys",
         R"({"message":"TRANSPOSE: the first column 'k' has more than 1000 different values, and each would become a column. Use FIRST or NEXT to transpose fewer records.","start":0,"end":0})"},
    };
    for (const auto& c : cases) {
        auto reply = run(c.text, c.table);
        ASSERT_FALSE(reply.ok) << c.text;
        EXPECT_EQ(reply.value.dump(), c.error) << c.text;
    }
}

} // namespace
