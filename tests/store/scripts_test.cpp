/*
 * Checks how scripts are saved, read, listed and deleted, with most of the weight on versions. A
 * new script starts at version 1, and a save that carries an id updates that script and raises its
 * version by one. If the save also carries a version, it must match the stored one, which is how
 * an edit based on old data is refused. One test repeats this with several threads and connections
 * on a single database file.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "db/database.hpp"
#include "store/scripts.hpp"
#include "support/temp_dir.hpp"

namespace {

class ScriptsTest : public ::testing::Test {
  protected:
    // The fixture is built anew for each test, so each starts without scripts. The database handle
    // is a temporary, so the connection has to work after it is gone.
    db::Connection conn = db::Database::open("").value()->connect().value();

    // Fills in just the name and body, so saving a draft creates a new script. Tests that update
    // one set the id, and if wanted the version, on the draft afterwards.
    static ScriptSave draft(const std::string& name, const std::string& body = "{\"steps\":[]}") {
        ScriptSave s;
        s.name = name;
        s.body = body;
        return s;
    }
    // Success and failure both become text, so one table of cases can expect either.
    std::string save_error(const ScriptSave& s) {
        auto r = scripts::save(conn, s);
        return r ? "saved v" + std::to_string(r->info.version) : r.error().message;
    }
};

TEST_F(ScriptsTest, NamesAndBodiesAreChecked) {
    const std::string name160(160, 'n');
    // 160 two-byte letters make 320 bytes, so this name is accepted only if the limit counts
    // characters.
    std::string two_byte160;
    for (int i = 0; i < 160; ++i) {
        two_byte160 += "\xC3\xA9";
    }
    // The padded name is 162 characters long but is trimmed before it is measured. A body may be
    // any JSON value, even a number or null, while empty text and a trailing comma are refused.
    // "n" is saved twice, because names need not be unique.
    const std::vector<std::pair<ScriptSave, std::string>> cases = {
        {draft("   "), "Script name cannot be empty"},
        {draft(" " + name160 + " "), "saved v1"},
        {draft(name160 + "x"), "Script name must be at most 160 characters"},
        {draft(two_byte160), "saved v1"},
        {draft("n", "42"), "saved v1"},
        {draft("n", " null "), "saved v1"},
        {draft("n", ""), "Script body is invalid JSON"},
        {draft("n", "{\"a\": 1,}"), "Script body is invalid JSON"},
        {draft(std::string("a\0b", 3)), "Invalid script name: it contains a NUL character"},
    };
    for (const auto& [save, expected] : cases) {
        EXPECT_EQ(save_error(save), expected) << save.name.substr(0, 10) << " / " << save.body;
    }
    auto stored = scripts::list(conn);
    ASSERT_TRUE(stored);
    // Four cases expect "saved v1"; the refused ones must leave no row behind.
    EXPECT_EQ(stored->size(), 4u);
}

TEST_F(ScriptsTest, StoredAsSentAndReadBack) {
    // Each field has its own rule: the name is trimmed, a blank description becomes none, and
    // table ids keep their order and their duplicate. The odd spacing in the body shows that the
    // text is kept as sent and not written out again from parsed JSON.
    ScriptSave s = draft("  Year end  ", "{ \"steps\" : [1,2] }");
    s.description = "   ";
    s.table_ids = {"b", "a", "b"};
    s.step_count = 2;
    auto saved = scripts::save(conn, s);
    ASSERT_TRUE(saved) << saved.error().message;
    EXPECT_EQ(saved->info.name, "Year end");
    EXPECT_FALSE(saved->info.description);
    EXPECT_EQ(saved->info.table_ids, (std::vector<std::string>{"b", "a", "b"}));
    EXPECT_EQ(saved->body, "{ \"steps\" : [1,2] }");
    EXPECT_EQ(saved->info.created_at, saved->info.updated_at);
    const nlohmann::ordered_json j = *saved;
    EXPECT_EQ(j.dump(), R"({"id":")" + saved->info.id +
                            R"(","name":"Year end","description":null,"step_count":2,)"
                            R"("table_ids":["b","a","b"],"version":1,"created_at":)" +
                            std::to_string(saved->info.created_at) + R"(,"updated_at":)" +
                            std::to_string(saved->info.updated_at) + R"(,"body":"{ \"steps\" : [1,2] }"})");

    // Writes values directly that save would not be given here. Reading has to tolerate them: the
    // negative count becomes 0 and the unreadable id list becomes empty, so the script can still
    // be opened.
    ASSERT_TRUE(conn.query_params("UPDATE _meta.scripts SET step_count = -3, table_ids = 'nope' WHERE id = ?",
                                  saved->info.id));
    auto odd = scripts::get(conn, saved->info.id);
    ASSERT_TRUE(odd);
    EXPECT_EQ(odd->info.step_count, 0u);
    EXPECT_TRUE(odd->info.table_ids.empty());
}

TEST_F(ScriptsTest, VersionsGuardAgainstLostEdits) {
    auto v1 = scripts::save(conn, draft("Checks"));
    ASSERT_TRUE(v1);
    EXPECT_EQ(v1->info.version, 1);
    ScriptSave edit = draft("Checks", "[1]");
    edit.id = v1->info.id;
    edit.version = 1;
    EXPECT_EQ(save_error(edit), "saved v2");
    // The draft still says version 1, but the save above moved the stored script to 2, so this
    // edit counts as out of date.
    edit.body = "[2]";
    EXPECT_EQ(save_error(edit),
              "Script was modified elsewhere (saved v2, yours v1). Reopen it to get the latest version.");
    // The refused save must leave the body of version 2 in place.
    EXPECT_EQ(scripts::get(conn, v1->info.id)->body, "[1]");
    // Without a version the comparison is skipped and the save overwrites whatever is stored,
    // going from 2 to 3.
    edit.version.reset();
    EXPECT_EQ(save_error(edit), "saved v3");
    auto stored = scripts::get(conn, v1->info.id);
    EXPECT_EQ(stored->info.created_at, v1->info.created_at);

    ScriptSave stranger = draft("Other");
    // An unknown id is an error and does not create a script, so the list still holds one.
    stranger.id = "no-such-id";
    EXPECT_EQ(save_error(stranger), "Script 'no-such-id' not found");
    EXPECT_EQ(scripts::list(conn)->size(), 1u);
}

TEST_F(ScriptsTest, ParallelSavesOfOneVersionHaveOneWinner) {
    // Declared before the database so that it is destroyed after it.
    testing_support::TempDir tmp;
    auto database = db::Database::open((tmp / "f.duckdb").string()).value();
    auto first = database->connect().value();
    auto v1 = scripts::save(first, draft("Shared"));
    ASSERT_TRUE(v1);
    for (int round = 0; round < 5; ++round) {
        // Read once before the threads start, so all six saves claim the same version and at most
        // one can be right.
        const std::int64_t loaded = scripts::get(first, v1->info.id)->info.version;
        std::atomic<int> wins{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < 6; ++i) {
            threads.emplace_back([&, i] {
                // Each thread has its own connection to the shared database, so the saves really
                // compete. The name hides the fixture's connection.
                auto conn = database->connect().value();
                ScriptSave s = draft("Shared", "[" + std::to_string(i) + "]");
                s.id = v1->info.id;
                s.version = loaded;
                // Just successes are counted, so it does not matter which error a losing save
                // gets.
                wins += scripts::save(conn, s).has_value() ? 1 : 0;
            });
        }
        for (auto& t : threads) {
            t.join();
        }
        EXPECT_EQ(wins.load(), 1);
        // The version rises by exactly one per round, so a second save slipping through would show
        // here as well.
        EXPECT_EQ(scripts::get(first, v1->info.id)->info.version, loaded + 1);
    }
}

TEST_F(ScriptsTest, ListingOrderAndDelete) {
    std::vector<std::string> ids;
    for (const std::string name : {"beta", "Alpha", "alpha"}) {
        ids.push_back(scripts::save(conn, draft(name))->info.id);
    }
    auto list = scripts::list(conn);
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 3u);
    // beta was saved first but is listed last, so the order is by name. The other two differ only
    // in case, and which of them comes first depends on their generated ids, so no name is
    // expected for them.
    EXPECT_EQ((*list)[2].name, "beta");
    EXPECT_LT((*list)[0].id, (*list)[1].id); // equal lower-cased names are ordered by id
    EXPECT_TRUE(scripts::delete_script(conn, ids[0]));
    // Deleting the same script twice reports that it was not found instead of succeeding silently.
    EXPECT_EQ(scripts::delete_script(conn, ids[0]).error().message, "Script '" + ids[0] + "' not found");
    EXPECT_EQ(scripts::get(conn, "x").error().message, "Script 'x' not found");
}

} // namespace
