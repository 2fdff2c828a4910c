/*
 * Saves, reads, lists and deletes scripts through the command dispatcher, and checks how competing
 * saves of one script are settled. A save without an id creates a script; a save with an id and a
 * version updates it, and is accepted only while that version is still the stored one. The fixture
 * creates the folder first, and its helpers wrap a script or an id in the request that the
 * commands expect. The last test leaves the fixture aside and checks how folders and scripts are
 * nested in the workspace tree.
 */
#include <gtest/gtest.h>

#include <future>

#include "support/dispatch_harness.hpp"

namespace {

using testing_support::DispatchHarness;

struct ScriptsFixture : ::testing::Test {
    DispatchHarness h;
    void SetUp() override {
        // The folder is created by name, and the requests below address it by the id "ledgers".
        ASSERT_TRUE(h.call("create_folder", R"({"workspace_id":"workspace","name":"Ledgers"})").ok);
    }
    // Inserts the script as raw JSON, not as a quoted string, so a test can also pass a value of
    // the wrong type, such as a bare "S".
    testing_support::CallReply save(const std::string& script) {
        return h.call("save_script",
                      R"({"workspace_id":"workspace","folder_id":"ledgers","script":)" + script + "}");
    }
    // Serves any command that takes just a folder and an id. The id goes in unescaped, so it must
    // not contain quotes or backslashes.
    testing_support::CallReply by_id(const std::string& cmd, const std::string& id) {
        return h.call(cmd, R"({"workspace_id":"workspace","folder_id":"ledgers","id":")" + id + "\"}");
    }
};

TEST_F(ScriptsFixture, SaveGetListAndDelete) {
    auto empty = h.call("list_scripts", R"({"workspace_id":"workspace","folder_id":"ledgers"})");
    ASSERT_TRUE(empty.ok) << empty.error();
    EXPECT_EQ(empty.value.dump(), "[]");

    auto saved = save(R"({"name":"  Month end ","body":"{\"steps\":[]}","table_ids":["a"],"step_count":2})");
    ASSERT_TRUE(saved.ok) << saved.error();
    // The name is trimmed on saving, while the body comes back below exactly as it was sent.
    EXPECT_EQ(saved.value["name"], "Month end");
    const std::string id = saved.value["id"];

    auto got = by_id("get_script", id);
    ASSERT_TRUE(got.ok) << got.error();
    EXPECT_EQ(got.value["body"], "{\"steps\":[]}");
    EXPECT_EQ(h.call("list_scripts", R"({"workspace_id":"workspace","folder_id":"ledgers"})").value.size(),
              1u);

    auto deleted = by_id("delete_script", id);
    ASSERT_TRUE(deleted.ok) << deleted.error();
    EXPECT_TRUE(deleted.value.is_null());
    // A second delete is an error, not a silent success, and the reply's value is then the message
    // itself.
    EXPECT_EQ(by_id("delete_script", id).value, "Script '" + id + "' not found");
}

TEST_F(ScriptsFixture, VersionConflictsAreRefused) {
    auto first = save(R"({"name":"S","body":"1"})");
    ASSERT_TRUE(first.ok) << first.error();
    const std::string id = first.value["id"];
    const std::int64_t v = first.value["version"];
    // Both saves send this same text, so they claim the same loaded version and differ in nothing
    // but their timing.
    const std::string update =
        R"({"id":")" + id + R"(","version":)" + std::to_string(v) + R"(,"name":"S","body":"2"})";
    // Two saves from the same loaded version, at once: exactly one wins.
    auto a = std::async(std::launch::async, [&] { return save(update); });
    auto b = std::async(std::launch::async, [&] { return save(update); });
    auto ra = a.get();
    auto rb = b.get();
    // Unequal flags mean that one save succeeded and the other failed; two successes or two
    // failures both break the test.
    EXPECT_NE(ra.ok, rb.ok) << ra.error() << " / " << rb.error();
    const auto& loser = ra.ok ? rb : ra;
    EXPECT_TRUE(loser.error().starts_with("Script was modified elsewhere (saved v")) << loser.error();
    EXPECT_TRUE(
        loser.error().ends_with(", yours v" + std::to_string(v) + "). Reopen it to get the latest version."))
        << loser.error();
    // Saving from the now outdated copy again is refused with the stored version named.
    auto late = save(update);
    // One winner raises the version by one, so with v = 1 the message names v2 as saved and v1 as
    // yours. A second accepted save would have made it v3.
    EXPECT_EQ(late.value, "Script was modified elsewhere (saved v" + std::to_string(v + 1) + ", yours v" +
                              std::to_string(v) + "). Reopen it to get the latest version.");
}

// Six saves of one loaded version at once: one wins, and every loser is told the version that won,
// never its own (the winner may still be committing when a loser looks).
TEST_F(ScriptsFixture, EveryLoserOfAParallelSaveNamesTheWinningVersion) {
    for (int round = 0; round < 5; ++round) {
        // Each round creates a new script, so the version starts at 1 again and the literal
        // version in the update below fits. The name S repeats from round to round and must be
        // accepted each time.
        auto first = save(R"({"name":"S","body":"1"})");
        ASSERT_TRUE(first.ok) << first.error();
        const std::string update =
            R"({"id":")" + first.value["id"].get<std::string>() + R"(","version":1,"name":"S","body":"2"})";
        std::vector<std::future<testing_support::CallReply>> saves;
        for (int i = 0; i < 6; ++i) {
            // All six requests are started before the first result is awaited; waiting inside this
            // loop would run them in turn and remove the race.
            saves.push_back(
                h.start("save_script",
                        R"({"workspace_id":"workspace","folder_id":"ledgers","script":)" + update + "}"));
        }
        int won = 0;
        for (auto& pending : saves) {
            const auto reply = pending.get();
            if (reply.ok) {
                ++won;
                EXPECT_EQ(reply.value["version"], 2);
            } else {
                // The full text is compared, so a loser that read the stored version too early and
                // reported v1 as saved would fail here.
                EXPECT_EQ(reply.error(), "Script was modified elsewhere (saved v2, yours v1). Reopen it to "
                                         "get the latest version.");
            }
        }
        // Also catches a round in which nobody wins, which the checks inside the loop would let
        // pass.
        EXPECT_EQ(won, 1);
    }
}

TEST_F(ScriptsFixture, ArgumentAndLookupRefusals) {
    // Shape is checked before content. An empty object lacks both name and body but is refused for
    // the name, and a wrong type is reported with the value found and the type expected. A body
    // that is no JSON and a name of blanks have the right types and get messages of their own.
    const std::pair<std::string, std::string> cases[] = {
        {R"({"body":"1"})", "invalid args `script` for command `save_script`: missing field `name`"},
        {R"({})", "invalid args `script` for command `save_script`: missing field `name`"},
        {R"({"name":"S"})", "invalid args `script` for command `save_script`: missing field `body`"},
        {R"({"name":"S","body":"1","version":"3"})",
         "invalid args `script` for command `save_script`: invalid type: string \"3\", expected i64"},
        {R"({"name":"S","body":"1","step_count":-1})",
         "invalid args `script` for command `save_script`: invalid value: integer `-1`, expected u32"},
        {R"("S")",
         "invalid args `script` for command `save_script`: invalid type: string \"S\", expected struct "
         "ScriptSave"},
        {R"({"name":"S","body":"not json"})", "Script body is invalid JSON"},
        {R"({"name":"   ","body":"1"})", "Script name cannot be empty"},
    };
    for (const auto& [script, message] : cases) {
        auto r = save(script);
        EXPECT_FALSE(r.ok) << script;
        EXPECT_EQ(r.value, message) << script;
    }
    // With the script argument left out altogether the message speaks of a missing key, unlike the
    // missing field of an incomplete script.
    EXPECT_EQ(
        h.call("save_script", R"({"workspace_id":"workspace","folder_id":"ledgers"})").value,
        "invalid args `script` for command `save_script`: command save_script missing required key script");
    EXPECT_EQ(h.call("list_scripts", R"({"workspace_id":"workspace","folder_id":"gone"})").value,
              "Folder 'gone' not found in workspace 'workspace'");
    // Neither the workspace nor the folder exists, and the answer names the workspace, so that is
    // looked up first.
    EXPECT_EQ(h.call("get_script", R"({"workspace_id":"nowhere","folder_id":"gone","id":"x"})").value,
              "Workspace 'nowhere' not found");
    // Listing the scripts of an unknown folder must not leave a new database file behind; the file
    // would be named after the folder id.
    EXPECT_FALSE(
        std::filesystem::exists(h.data_dir() / "workspaces" / "workspace" / "databases" / "gone.duckdb"));
}

TEST(WorkspaceTree, NestsFoldersWithTheirTablesAndScripts) {
    // Uses a harness of its own, since the folder made by ScriptsFixture would be a second root
    // and upset the count below.
    DispatchHarness h;
    ASSERT_TRUE(h.call("create_folder", R"({"workspace_id":"workspace","name":"Top"})").ok);
    ASSERT_TRUE(
        h.call("create_folder", R"({"workspace_id":"workspace","name":"Inner","parent_id":"top"})").ok);
    ASSERT_TRUE(h.call("save_script",
                       R"({"workspace_id":"workspace","folder_id":"inner","script":{"name":"S","body":"1"}})")
                    .ok);
    auto tree = h.call("workspace_tree", R"({"workspace_id":"workspace"})");
    ASSERT_TRUE(tree.ok) << tree.error();
    // Two folders exist but just one is a root, because Inner was created with Top as its parent
    // and must show up among its children.
    ASSERT_EQ(tree.value.size(), 1u);
    ASSERT_EQ(tree.value[0]["children"].size(), 1u);
    EXPECT_EQ(tree.value[0]["children"][0]["scripts"].size(), 1u);
    EXPECT_EQ(h.call("workspace_tree", R"({"workspace_id":"nope"})").value, "Workspace 'nope' not found");
}

} // namespace
