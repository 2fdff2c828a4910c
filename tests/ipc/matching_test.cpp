/*
 * Runs the duplicate and fuzzy matching commands as command text against a small folder and checks
 * the replies a client would see. The fixture fills two tables whose vendor names are equal,
 * nearly equal or missing. The test then runs the commands in sequence, with the join relying on a
 * secondary table opened just before it, and ends with commands that must be refused with an exact
 * message and position.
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

// DUPLICATES, FUZZYDUP and FUZZYJOIN through "run_command" on a folder "ledgers".
struct MatchingRunFixture : testing_support::FolderCommands {
    MatchingRunFixture() : FolderCommands("Ledgers", "ledgers", "Payments") {}

    void SetUp() override {
        FolderCommands::SetUp();
        // The Müller rows with amount 10 are exact duplicates, and so are the two NULL rows.
        // Muller differs from Müller by one letter, which puts it within a distance of 1.
        sql("CREATE TABLE Payments (Vendor VARCHAR, Amount INTEGER);"
            "INSERT INTO Payments VALUES ('Müller GmbH', 10), ('Muller GmbH', 20), ('Müller GmbH', 10), "
            "(NULL, 5), (NULL, 5);"
            "CREATE TABLE Vendors (Name VARCHAR, Code VARCHAR);"
            "INSERT INTO Vendors VALUES ('Mueller GmbH', 'V1'), ('Muller GmbH', 'V2')");
    }

    std::string rows(const std::string& table) {
        auto reply = h.call("execute_query",
                            "{" + std::string(wf) + R"(,"table":")" + table + R"(","query_model":{}})");
        EXPECT_TRUE(reply.ok) << reply.error();
        std::string out;
        for (const auto& row : reply.value["rows"]) {
            out += row.dump() + "\n";
        }
        return out;
    }
};

TEST_F(MatchingRunFixture, CommandsAnswerTheirTablesAndMessages) {
    auto duplicates = run("DUPLICATES ON Vendor Amount OTHER ALL ADDGROUP");
    ASSERT_TRUE(duplicates.ok) << duplicates.error();
    EXPECT_EQ(duplicates.value["command"], "DUPLICATES");
    // The Müller pair and the NULL pair give 2 + 2 = 4 rows, so missing vendors count as equal to
    // each other. The Muller row with amount 20 has no partner and stays out.
    EXPECT_EQ(duplicates.value["outcome"]["meta"]["row_count"], 4);

    auto fuzzy = run("FUZZYDUP ON Vendor LEVDISTANCE 1 TO 'near'");
    ASSERT_TRUE(fuzzy.ok) << fuzzy.error();
    EXPECT_EQ(fuzzy.value["outcome"]["table"], "near");
    EXPECT_EQ(fuzzy.value["outcome"]["permanent"], true);

    // The join below names no second table; it takes Name and Code from the one opened here, so
    // this has to run first.
    ASSERT_TRUE(run("OPEN Vendors SECONDARY").ok);
    auto join = run("FUZZYJOIN LEVDISTANCE DISTANCE 1 PKEY Vendor SKEY Name FIELDS Vendor WITH Code "
                    "FIRSTMATCH TO matched");
    ASSERT_TRUE(join.ok) << join.error();
    EXPECT_EQ(join.value["outcome"]["table"], "matched");

    // Positions count from zero, with the end exclusive, and cover the token after the refused
    // one. In the second command 11 is refused, and 34 to 36 is the TO behind it.
    const struct {
        const char* text;
        const char* error;
    } refused[] = {
        {"DUPLICATES ON 5",
         R"({"message":"Unexpected `ON` at token #2, #Expect text, string literal or ALL ","start":14,"end":15})"},
        {"FUZZYDUP ON Vendor LEVDISTANCE 11 TO x",
         R"({"message":"LEVDISTANCE must be a whole number from 1 to 10","start":34,"end":36})"},
        {"FUZZYJOIN DICE PERCENT 80 NGRAM 2 PKEY Vendor SKEY Name FIELDS Vendor TO x",
         R"({"message":"Invalid percentage","start":26,"end":31})"},
    };
    for (const auto& c : refused) {
        auto reply = run(c.text);
        ASSERT_FALSE(reply.ok) << c.text;
        EXPECT_EQ(reply.value.dump(), c.error) << c.text;
    }
}

} // namespace
