/*
 * Checks the table commands on a folder whose tables were created by direct SQL, so the catalogue
 * has to discover them. The fixture opens the folder's database through the harness state, and the
 * tests then list, look up, rename and delete by command. Three effects are followed: the reply,
 * the tables-changed event and the cached totals, which a successful change drops and a refused
 * one keeps. The last test runs the driver as a separate process to see the order of its output
 * lines.
 */
#include <gtest/gtest.h>

#include "store/folder.hpp"
#include "support/dispatch_harness.hpp"
#include "support/ipc_process.hpp"

namespace {

using testing_support::DispatchHarness;

constexpr const char* wf = R"("workspace_id":"workspace","folder_id":"ledgers")";

// Builds the request object from the fixed workspace and folder plus optional members. The extra
// text is raw JSON without braces or a leading comma, so args() alone still gives a valid object.
std::string args(const std::string& more = "") {
    return "{" + std::string(wf) + (more.empty() ? "" : "," + more) + "}";
}

// A folder "ledgers" whose database got its tables behind the catalogue's back.
struct TablesFixture : ::testing::Test {
    DispatchHarness h;

    void SetUp() override {
        ASSERT_TRUE(h.call("create_folder", R"({"workspace_id":"workspace","name":"Ledgers"})").ok);
        run("CREATE TABLE Sales AS SELECT range AS amount, 'n' || range AS region FROM range(5)");
        run("CREATE TABLE costs (x INTEGER)");
    }
    // Goes past the commands on purpose, so no catalogue entry is written for what it creates. A
    // failed ASSERT leaves just this function, not the test or SetUp that called it.
    void run(const std::string& sql) {
        auto path = folder::existing_db_path(h.state()->store, "workspace", "ledgers");
        ASSERT_TRUE(path);
        auto conn = h.state()->connections->open(*path, false);
        ASSERT_TRUE(conn) << conn.error().message;
        auto done = conn->execute(sql);
        ASSERT_TRUE(done) << done.error().message;
    }
    // The database path as text; the cached totals are filed under it, and the test keys begin
    // with it.
    std::string db_key() {
        return folder::existing_db_path(h.state()->store, "workspace", "ledgers")->string();
    }
    // A cached total for the folder's database, as the grid would keep it.
    void cache_total(const std::string& key) {
        h.state()->counts.put(key, 5, db_key(), h.state()->counts.generation(db_key()));
    }
};

TEST_F(TablesFixture, TheCatalogueFollowsTablesMadeBehindItsBack) {
    auto names = h.call("list_tables", args());
    ASSERT_TRUE(names.ok) << names.error();
    // The order ignores case: by plain character codes the capital S would come before c. The
    // index 1 used for Sales further down depends on this order.
    EXPECT_EQ(names.value.dump(), R"(["costs","Sales"])");

    auto infos = h.call("list_table_infos", args());
    ASSERT_TRUE(infos.ok) << infos.error();
    ASSERT_EQ(infos.value.size(), 2u);
    const auto& sales = infos.value[1];
    EXPECT_EQ(sales["name"], "Sales");
    EXPECT_EQ(sales["row_count"], 5);
    // Nothing recorded how the table came about, so its source is of kind unknown and the details
    // are null.
    EXPECT_EQ(sales["source"].dump(),
              R"({"kind":"unknown","file":null,"table":null,"command":null,"group_column":null})");
    EXPECT_EQ(sales["tags"].dump(), "[]");

    // The id is stable: by id and by a name in another case, it is the same table.
    const std::string id = sales["id"];
    auto by_id = h.call("table_info", args(R"("table":")" + id + "\""));
    ASSERT_TRUE(by_id.ok) << by_id.error();
    EXPECT_EQ(by_id.value["name"], "Sales");
    auto by_name = h.call("table_info", args(R"("table":"SALES")"));
    ASSERT_TRUE(by_name.ok) << by_name.error();
    EXPECT_EQ(by_name.value["id"], id);
    // Listing again must not hand out a fresh id to a table that is already known.
    EXPECT_EQ(h.call("list_table_infos", args()).value[1]["id"], id);
}

TEST_F(TablesFixture, TableMetaResolvesIdsButMatchesNamesAsStored) {
    const std::string id = h.call("table_info", args(R"("table":"Sales")")).value["id"];
    auto meta = h.call("table_meta", args(R"("table":")" + id + "\""));
    ASSERT_TRUE(meta.ok) << meta.error();
    EXPECT_EQ(meta.value.dump(),
              R"({"table":"Sales","row_count":5,"columns":[{"name":"amount","sql_type":"BIGINT"},)"
              R"({"name":"region","sql_type":"VARCHAR"}]})");
    // The spelling has to match here, although table_info accepts SALES for the same table.
    EXPECT_EQ(h.call("table_meta", args(R"("table":"sales")")).value, "Table 'sales' not found");
    // No result is created in this test, so the refusal rests on the form of the name and is
    // worded differently from a table that was not found.
    EXPECT_EQ(h.call("table_info", args(R"("table":"_results.r_3")")).value,
              "'_results.r_3' is a session result, not a table");
}

TEST_F(TablesFixture, UpdateRenamesTrimsTagsAndAnnouncesTheNewName) {
    // The key joins path, table and query with \x01. A hex escape swallows every hex digit that
    // follows it, so a table name starting with a to f or a digit, such as costs, would need the
    // literal split after the escape.
    cache_total(db_key() + "\x01Sales\x01q\x01");
    const std::string id = h.call("table_info", args(R"("table":"Sales")")).value["id"];
    auto r = h.call(
        "update_table",
        args(R"("table":"Sales","update":{"name":"Revenue","description":"  north  ","tags":[" q3 ","Q3","",)"
             R"("north","q3 "]})"));
    ASSERT_TRUE(r.ok) << r.error();
    EXPECT_EQ(r.value["name"], "Revenue");
    EXPECT_EQ(r.value["id"], id);
    EXPECT_EQ(r.value["description"], "north");
    // Tags are trimmed, empty ones dropped and repeats removed without regard to case, with the
    // first spelling and the order kept. The five sent become q3 and north, since Q3 and the last
    // q3 repeat the first.
    EXPECT_EQ(r.value["tags"].dump(), R"(["q3","north"])");
    // The total was cached under the old table name, and the rename has to drop it.
    EXPECT_EQ(h.state()->counts.size(), 0u);
    // Read before the second rename, which is why exactly one event is expected.
    auto events = h.sink().payloads("tables-changed");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].dump(), R"({"workspace_id":"workspace","folder_id":"ledgers","table":"Revenue"})");

    // A change of letter case only is a rename like any other.
    auto recased = h.call("update_table", args(R"("table":"revenue","update":{"name":"REVENUE"})"));
    ASSERT_TRUE(recased.ok) << recased.error();
    EXPECT_EQ(recased.value["name"], "REVENUE");
    EXPECT_EQ(recased.value["id"], id);
    EXPECT_EQ(recased.value["description"], "north"); // parts not named stay
}

TEST_F(TablesFixture, RefusedUpdatesChangeNothingAndSendNothing) {
    cache_total(db_key() + "\x01Sales\x01q\x01");
    // Covers a taken name, a reserved one, a blank one, an unknown table and three malformed
    // updates. The unknown table comes with an empty update, so the lookup alone has to refuse it.
    const std::pair<std::string, std::string> cases[] = {
        {R"("table":"Sales","update":{"name":"costs"})",
         "A table named 'costs' already exists in this folder"},
        {R"("table":"Sales","update":{"name":"_x"})", "Table names starting with _ are reserved"},
        {R"("table":"Sales","update":{"name":"  "})", "Table name cannot be empty"},
        {R"("table":"Nope","update":{})", "Table 'Nope' not found"},
        {R"("table":"Sales","update":{"tags":"q3"})", "invalid args `update` for command `update_table`: "
                                                      "invalid type: string \"q3\", expected a sequence"},
        {R"("table":"Sales","update":"Revenue")", "invalid args `update` for command `update_table`: invalid "
                                                  "type: string \"Revenue\", expected struct "
                                                  "TableUpdate"},
        {R"("table":"Sales")", "invalid args `update` for command `update_table`: command update_table "
                               "missing required key update"},
    };
    for (const auto& [more, message] : cases) {
        auto r = h.call("update_table", args(more));
        EXPECT_FALSE(r.ok) << more;
        EXPECT_EQ(r.value, message) << more;
    }
    // Checked once after all the cases: had any of them gone through partway, an event or a
    // dropped total would show up here.
    EXPECT_TRUE(h.sink().payloads("tables-changed").empty());
    EXPECT_EQ(h.state()->counts.size(), 1u);
}

TEST_F(TablesFixture, DeleteAnnouncesTheTableAsTheCallerNamedIt) {
    cache_total(db_key() + "\x01Sales\x01q\x01");
    // A total belonging to another database, which the delete must leave in the cache.
    h.state()->counts.put("/elsewhere.duckdb\x01t\x01q\x01", 1, "/elsewhere.duckdb", 0);
    const std::string id = h.call("table_info", args(R"("table":"Sales")")).value["id"];
    auto r = h.call("delete_table", args(R"("table":")" + id + "\""));
    ASSERT_TRUE(r.ok) << r.error();
    EXPECT_TRUE(r.value.is_null());
    EXPECT_EQ(h.state()->counts.size(), 1u); // only other folders' totals stay
    auto by_name = h.call("delete_table", args(R"("table":"costs")"));
    ASSERT_TRUE(by_name.ok) << by_name.error();
    const auto events = h.sink().payloads("tables-changed");
    ASSERT_EQ(events.size(), 2u);
    // The event repeats what the caller sent, the id in the first delete and the name in the
    // second, so a listener has to cope with both.
    EXPECT_EQ(events[0]["table"], id);
    EXPECT_EQ(events[1]["table"], "costs");
    EXPECT_EQ(h.call("list_tables", args()).value.dump(), "[]");
}

TEST_F(TablesFixture, AMissingFolderIsRefusedBeforeAnyDatabaseOpens) {
    auto r = h.call("list_tables", R"({"workspace_id":"workspace","folder_id":"nope"})");
    EXPECT_EQ(r.value, "Folder 'nope' not found in workspace 'workspace'");
    r = h.call("table_meta", R"({"workspace_id":"ghost","folder_id":"nope","table":"t"})");
    EXPECT_EQ(r.value, "Workspace 'ghost' not found"); // the folder lookup checks the workspace first
    // The refusals must come without creating a database file for the unknown folder.
    EXPECT_FALSE(
        std::filesystem::exists(h.data_dir() / "workspaces" / "workspace" / "databases" / "nope.duckdb"));
}

TEST(TablesOverIpc, TablesChangedReachesTheListenerBeforeTheReply) {
    // Shared by both processes, so the second finds the folder made by the first. Being declared
    // first, it is destroyed last, after the process that uses it.
    testing_support::TempDir dir;
    {
        testing_support::IpcProcess first(dir.path());
        ASSERT_TRUE(first.call("create_folder", {{"workspace_id", "workspace"}, {"name", "Ledgers"}}).ok);
        // Waits for a clean exit before the block below opens the file, because DuckDB does not
        // let two processes hold one database open for writing.
        EXPECT_EQ(first.finish(), 0);
    }
    {
        // Made while no driver holds the folder's database.
        auto database = db::Database::open((dir.path() / "com.quarnglobal.desktop" / "workspaces" /
                                            "workspace" / "databases" / "ledgers.duckdb")
                                               .string());
        ASSERT_TRUE(database);
        ASSERT_TRUE((*database)->connect()->execute("CREATE TABLE t AS SELECT 1 AS x"));
    }
    // Started after the block above has ended and closed its database, for the same reason of
    // exclusive access.
    testing_support::IpcProcess ipc(dir.path());
    auto r =
        ipc.call("delete_table", {{"workspace_id", "workspace"}, {"folder_id", "ledgers"}, {"table", "t"}});
    ASSERT_TRUE(r.ok) << r.error();
    ASSERT_EQ(r.events.size(), 1u);
    EXPECT_EQ(r.events[0].event, "tables-changed");
    const auto lines = ipc.lines();
    ASSERT_GE(lines.size(), 2u);
    // The reply is the last line written, so the event has to be the one before it. The whole line
    // is compared, including the order of its keys.
    EXPECT_EQ(
        lines[lines.size() - 2],
        R"({"event":"tables-changed","payload":{"workspace_id":"workspace","folder_id":"ledgers","table":"t"}})");
}

} // namespace
