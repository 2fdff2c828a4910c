/*
 * Runs whole summary commands through the executor on a small database file and checks what they
 * reply, what they store and how they fail. A command without TO leaves a numbered session result
 * in the _results schema, while TO sends the output to a named table or a file. The fixture opens
 * the database, fills two tables and starts the session before a command runs. Stored rows are
 * then read back through the same connection, and refusals are checked both in the reply and in
 * the command log.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "analytics/plan/engine.hpp"
#include "analytics/run/executor.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace executor = analytics::executor;
using analytics::error::CommandError;
using analytics::testing::Engine;
using testing_support::TempDir;

// The summary commands run end to end by the executor on a folder database where the application
// keeps it, as "run_command" runs them.
class SummaryRunsTest : public ::testing::Test {
  protected:
    static std::string folder_db(const TempDir& dir) {
        std::filesystem::create_directories(dir / "ws" / "databases");
        return (dir / "ws" / "databases" / "f.duckdb").string();
    }

    // The sales rows are chosen for their edges: one date is NULL, East has no record for 2023,
    // and one date is exactly 30 days before the cutoff used below. The table wide has 1001
    // different Ids, one more than PIVOT allows as columns.
    void SetUp() override {
        engine.exec(
            "CREATE TABLE sales (Region VARCHAR, FY INTEGER, Posted DATE, Amount DECIMAL(18,2));"
            "INSERT INTO sales VALUES ('North', 2023, '2024-01-01', 120), ('South', 2023, '2023-11-15', "
            "30.5), ('North', 2024, '2024-01-30', 0.3), ('East', 2024, NULL, 45), ('South', 2024, "
            "'2023-06-01', 210);"
            "CREATE TABLE wide AS SELECT i AS Id, i % 3 AS G FROM range(1001) r(i)");
        ASSERT_TRUE(state.start_session(key, engine.conn));
    }

    // The same state and key serve each call, so result numbers and the log carry on from one
    // command to the next within a test.
    executor::Run run(std::string_view text, std::string_view table = "sales") {
        return executor::run_command(engine.conn, state, key, table, text, 0);
    }

    // The stored result's rows in order, cells joined by '|'.
    std::vector<std::string> stored(const std::string& table) {
        std::vector<std::string> out;
        // Sorting by rowid gives the rows in the order they were stored, which makes the order of
        // the output part of the check.
        for (const auto& row : engine.rows("SELECT * FROM " + table + " ORDER BY rowid")) {
            std::string line;
            for (std::size_t i = 0; i < row.size(); ++i) {
                line += (i ? "|" : "") + row[i].value_or("NULL");
            }
            out.push_back(line);
        }
        return out;
    }

    // Declared in order of need: the directory, then the path inside it, then the engine that
    // opens that path.
    TempDir dir;
    std::string key = folder_db(dir);
    Engine engine{key};
    analytics::AnalyticsState state;
};

TEST_F(SummaryRunsTest, EveryCommandStoresASessionResultUnderItsWord) {
    const struct {
        const char* text;
        const char* label;
        std::uint64_t rows;
        std::size_t columns;
    } cases[] = {
        {"AGE ON Posted CUTOFF 20240131 INTERVAL 30,60", "AGE", 5, 7},
        {"BENFORD ON Amount BOUNDS", "BENFORD", 9, 5},
        {"SUMMARIZE ON Region SUBTOTAL Amount PRESORT", "SUMMARIZE", 3, 3},
        {"STATISTICS ON Amount NUMBER 1", "STATISTICS", 9, 2},
        {"CLASSIFY ON Region SUBTOTAL Amount", "CLASSIFY", 3, 3},
        {"STRATIFY ON Amount MINIMUM 0 MAXIMUM 200 INTERVALS 4", "STRATIFY", 6, 5},
        {"PIVOT ROWS Region COLUMNS FY VALUES SUM(Amount)", "PIVOT", 4, 6},
        {"CROSSTAB Region COLUMNS FY COUNT", "CROSS_TAB", 3, 3},
    };
    // Each case stores one result, so the expected names run from r_1 to r_8 in the order of the
    // array. The checks after the loop use r_7 for PIVOT and r_3 for SUMMARIZE, and a case
    // inserted ahead of them shifts those numbers.
    std::uint64_t number = 0;
    for (const auto& c : cases) {
        auto reply = run(c.text);
        ASSERT_TRUE(reply) << c.text << ": " << reply.error().to_string();
        EXPECT_EQ(reply->command, c.label) << c.text;
        const auto& table = std::get<executor::TableOutcome>(reply->outcome);
        EXPECT_EQ(table.table, "_results.r_" + std::to_string(++number)) << c.text;
        EXPECT_EQ(table.label, c.label) << c.text;
        EXPECT_FALSE(table.permanent) << c.text;
        EXPECT_EQ(table.meta.row_count, c.rows) << c.text;
        EXPECT_EQ(table.meta.columns.size(), c.columns) << c.text;
    }
    // East has no 2023 record, so that cell is NULL and not zero. The total row adds each column:
    // 120.00 and 30.50 make 150.50 for 2023, and with 255.30 for 2024 the whole is 405.80.
    EXPECT_EQ(stored("_results.r_7"), (std::vector<std::string>{
                                          "East|NULL|45.00|45.00|Detail|1",
                                          "North|120.00|0.30|120.30|Detail|1",
                                          "South|30.50|210.00|240.50|Detail|1",
                                          "Grand Total|150.50|255.30|405.80|Grand Total|0",
                                      }));
    // PRESORT puts the regions in order although the table begins with North, giving one group for
    // each region.
    EXPECT_EQ(stored("_results.r_3"),
              (std::vector<std::string>{"East|1|45.00", "North|2|120.30", "South|2|240.50"}));
}

TEST_F(SummaryRunsTest, OutputsGoToNamedTablesAndFiles) {
    auto named = run("STATISTICS ON Amount TO Stats");
    ASSERT_TRUE(named) << named.error().to_string();
    const auto& table = std::get<executor::TableOutcome>(named->outcome);
    EXPECT_EQ(table.table, "Stats");
    EXPECT_TRUE(table.permanent);
    EXPECT_EQ(stored("Stats").front(), "Count|5");

    const std::string path = (dir / "aged.csv").string();
    // With the cutoff at 31 January 2024, 1 January is 30 days old and falls in "30+ days", so a
    // limit belongs to the upper bucket. Its three amounts, 120, 30.5 and 210, make 360.50. The
    // record without a date gets a row of its own, ahead of the others.
    auto file = run("AGE ON Posted CUTOFF 20240131 INTERVAL 30 SUBTOTAL Amount TO '" + path + "'");
    ASSERT_TRUE(file) << file.error().to_string();
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "age_bucket,row_count,Amount_subtotal\n"
                          "NULL,1,45.00\n"
                          "0-29 days,1,0.30\n"
                          "30+ days,3,360.50\n");
}

TEST_F(SummaryRunsTest, RefusalsComeBackPlacedAndFailedStatementsAreLogged) {
    auto parse = run("PIVOT ROWS Region VALUES SUM");
    ASSERT_FALSE(parse);
    // The text is 28 characters long and its five tokens count from 0, so token #5 at 28..28 is
    // the place just after the end.
    EXPECT_EQ(parse.error().to_string(), "Unexpected `None` at token #5, #VALUES SUM needs a field: write "
                                         "SUM(field) or add ON field  (at 28..28)");

    // The 1001 different Ids go one past the limit of 1000. The whole error is compared, including
    // its positions of 0 and 0.
    auto wide = run("PIVOT ROWS G COLUMNS Id VALUES COUNT", "wide");
    ASSERT_FALSE(wide);
    EXPECT_EQ(wide.error(),
              CommandError("PIVOT: the COLUMNS field has more than 1000 different values. Choose a "
                           "field with fewer values, or move it to ROWS.",
                           0, 0));
    auto unknown = run("STRATIFY ON Amont FREE 1,2");
    ASSERT_FALSE(unknown);
    // The range covers the misspelt field alone: "Amont" begins at character 12, and the end, 17,
    // is one past its last letter.
    EXPECT_EQ(unknown.error().start, 12u);
    EXPECT_EQ(unknown.error().end, 17u);

    // A command that fails to parse is logged with its text as typed, just like those that fail
    // later. The flag is cast to text because rows are compared as strings.
    EXPECT_EQ(engine.rows("SELECT command, CAST(ok AS VARCHAR) FROM _meta.command_log ORDER BY id"),
              (std::vector<std::vector<std::optional<std::string>>>{
                  {"PIVOT ROWS Region VALUES SUM", "false"},
                  {"PIVOT ROWS G COLUMNS Id VALUES COUNT", "false"},
                  {"STRATIFY ON Amont FREE 1,2", "false"}}));
}

} // namespace
