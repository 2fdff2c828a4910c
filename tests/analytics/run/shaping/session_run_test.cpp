/*
 * Runs OPEN and DISPLAY through the executor and checks the reply, the session state and the
 * stored listings together. The fixture holds one database file, one connection and one
 * AnalyticsState, and the file's path is the key under which the state keeps its tables and
 * options. Successive calls in a test therefore build on each other: an OPEN changes what a later
 * DISPLAY or COUNT works on. Order matters within each test, and a statement moved or added can
 * change later expectations.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "analytics/plan/engine.hpp"
#include "analytics/run/executor.hpp"
#include "store/catalog.hpp"
#include "support/temp_dir.hpp"

// OPEN and DISPLAY through the command run, on a folder database, as the interface sends them.
namespace {

namespace executor = analytics::executor;
using analytics::testing::Engine;
using testing_support::TempDir;
using Rows = std::vector<std::vector<std::optional<std::string>>>;

class SessionRunTest : public ::testing::Test {
  protected:
    // Creates the parent directories as well, because the engine opens the file while the fixture
    // is still being constructed. It is static so that the initializer of key can use it.
    static std::string folder_db(const TempDir& dir) {
        std::filesystem::create_directories(dir / "databases");
        return (dir / "databases" / "f.duckdb").string();
    }

    void SetUp() override {
        engine.exec(
            "CREATE TABLE sales (Id BIGINT, Amount DOUBLE); INSERT INTO sales VALUES (1, 10), (2, 20);"
            "CREATE TABLE vendors (Code VARCHAR); INSERT INTO vendors VALUES ('a');"
            "CREATE TABLE \"it's\" (x INTEGER)");
    }

    // An empty table name leaves the choice to the session, so the primary table set by an earlier
    // OPEN is used.
    executor::Run run(std::string_view text, std::string_view table = "") {
        return executor::run_command(engine.conn, state, key, table, text, 0);
    }

    // The reply must hold a value, and std::get throws if its outcome is of another kind. The
    // reference points into the reply, which has to outlive its use.
    const executor::TableOutcome& table(const executor::Run& reply) {
        return std::get<executor::TableOutcome>(reply->outcome);
    }

    // The stored rows of the session result a reply names.
    Rows shown(const executor::Run& reply) {
        EXPECT_TRUE(reply) << (reply ? "" : reply.error().to_string());
        if (!reply) {
            return {};
        }
        EXPECT_EQ(table(*reply).label, "DISPLAY");
        return engine.rows("SELECT * FROM " + TableRef::parse(table(*reply).table).sql());
    }

    std::string state_of(std::map<std::string, std::string, std::less<>> analytics::StateInner::*map) {
        return state.locked([&](const analytics::StateInner& inner) {
            const auto found = (inner.*map).find(key);
            return found == (inner.*map).end() ? std::string("<none>") : found->second;
        });
    }

    // The order of these members matters: dir must exist before folder_db uses it for key, and key
    // before the engine opens it. Destruction runs in reverse, so the engine goes before the
    // directory.
    TempDir dir;
    std::string key = folder_db(dir);
    Engine engine{key};
    analytics::AnalyticsState state;
};

TEST_F(SessionRunTest, OpenSetsThePrimaryAndSecondaryTables) {
    // Recording the table gives it an id in the catalog. OPEN must accept that id in place of the
    // name and resolve it to "vendors".
    ASSERT_TRUE(catalog::record(engine.conn, "vendors", CatalogRecord{"unknown"}));
    const auto row = catalog::get_row(engine.conn, "vendors");
    ASSERT_TRUE(row && *row);
    const std::string id = (*row)->id;

    auto opened = run("OPEN \"" + id + "\" PRIMARY");
    ASSERT_TRUE(opened) << opened.error().to_string();
    EXPECT_EQ(opened->command, "OPEN");
    EXPECT_EQ(opened->sql, "");
    EXPECT_EQ(table(opened).table, "vendors");
    EXPECT_EQ(table(opened).label, "Opened vendors");
    EXPECT_EQ(table(opened).meta.row_count, 1u);
    EXPECT_FALSE(table(opened).permanent);
    EXPECT_EQ(state_of(&analytics::StateInner::primary_tables), "vendors");
    // The options keep the id as written.
    EXPECT_NE(state_of(&analytics::StateInner::open_options).find(id), std::string::npos);

    // Opening sales pushes vendors down to secondary. The SECONDARY option that follows replaces
    // vendors and leaves the primary alone.
    ASSERT_TRUE(run("OPEN sales"));
    EXPECT_EQ(state_of(&analytics::StateInner::primary_tables), "sales");
    EXPECT_EQ(state_of(&analytics::StateInner::secondary_tables), "vendors");
    ASSERT_TRUE(run("OPEN \"it's\" SECONDARY"));
    EXPECT_EQ(state_of(&analytics::StateInner::primary_tables), "sales");
    EXPECT_EQ(state_of(&analytics::StateInner::secondary_tables), "it's");

    // A table that does not exist changes nothing.
    const std::string options = state_of(&analytics::StateInner::open_options);
    auto missing = run("OPEN nothing");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, "Table 'nothing' not found");
    EXPECT_EQ(state_of(&analytics::StateInner::primary_tables), "sales");
    EXPECT_EQ(state_of(&analytics::StateInner::open_options), options);

    // A script's later statements run on the opened table.
    auto counted = run("OPEN vendors\nCOUNT", "sales");
    ASSERT_TRUE(counted) << counted.error().to_string();
    // vendors has one row and sales two, so 1 proves that COUNT ran on the opened table and not on
    // the one passed in.
    EXPECT_EQ(std::get<executor::ScalarsOutcome>(counted->outcome).items.at(0).value, "1");
}

// The history check near the end counts the run calls before it, eleven in all, so adding or
// removing one above it means changing that number. The fixture's direct engine queries are not
// counted.
TEST_F(SessionRunTest, DisplayShowsTheSession) {
    // Before any OPEN the run's table is shown.
    auto overview = run("DISPLAY", "sales");
    ASSERT_TRUE(overview) << overview.error().to_string();
    EXPECT_EQ(table(overview).table, "sales");
    EXPECT_EQ(table(overview).label, "Primary table");
    EXPECT_EQ(overview->sql, "");
    EXPECT_EQ(shown(run("DISPLAY OPEN", "sales")), (Rows{{"sales", std::nullopt, ""}}));
    auto secondary = run("DISPLAY SECONDARY", "sales");
    ASSERT_FALSE(secondary);
    EXPECT_EQ(secondary.error().message, "No secondary table opened");

    // The second OPEN moves "it's" to secondary. The options text shown afterwards belongs to the
    // last OPEN alone.
    ASSERT_TRUE(run("OPEN \"it's\""));
    ASSERT_TRUE(run("OPEN sales"));
    auto fields = run("DISPLAY FIELDS");
    EXPECT_EQ(shown(fields), (Rows{{"Id", "BIGINT"}, {"Amount", "DOUBLE"}}));
    EXPECT_TRUE(fields->sql.starts_with("CREATE TABLE \"_results\".\"r_")) << fields->sql;
    EXPECT_EQ(
        shown(run("DISPLAY OPEN")),
        (Rows{{"sales", "it's",
               "OpenCommand { target: \"sales\", format: None, buffer_length: None, crlf: false, dbase: "
               "false, index: None, table_type: None, skip: None, relation: None }"}}));
    auto second = run("DISPLAY SECONDARY");
    ASSERT_TRUE(second);
    EXPECT_EQ(table(second).table, "it's");
    EXPECT_EQ(table(second).label, "Secondary table");

    EXPECT_EQ(shown(run("DISPLAY VARIABLES")), Rows{});
    // COUNT runs on the primary table, sales, and leaves its result in the variable COUNT1. Before
    // this the variable listing is empty.
    ASSERT_TRUE(run("COUNT"));
    EXPECT_EQ(shown(run("DISPLAY count1")), (Rows{{"COUNT1", "2", "number"}}));
    // Every statement before it is logged, the failed one included.
    EXPECT_EQ(shown(run("DISPLAY HISTORY")).size(), 11u);
    EXPECT_EQ(shown(run("DISPLAY space")).size(), 1u);
    // Listings are registered session results with the DISPLAY label.
    EXPECT_EQ(engine.rows("SELECT label, command, source FROM _meta.results ORDER BY seq DESC LIMIT 1"),
              (Rows{{"DISPLAY", "DISPLAY", "sales"}}));
}

} // namespace
