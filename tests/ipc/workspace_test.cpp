/*
 * Runs the workspace and folder commands through the dispatcher and checks both the replies and
 * what happens to shared state behind them: the store, the open connections and the cached row
 * totals. Each test builds its own harness and so begins with nothing but the default workspace.
 * The deletion tests attach a CacheLog before they delete, then ask it which database paths the
 * notices covered, and compare a deleted item with a neighbour that must stay untouched.
 */
#include <gtest/gtest.h>

#include <future>
#include <set>

#include "store/folder.hpp"
#include "support/dispatch_harness.hpp"

namespace {

using testing_support::DispatchHarness;

// Records what the command layer tells per-database caches.
struct CacheLog {
    // Held while a notice is stored and while the list is searched, so a notice from another
    // thread cannot move the vector during a search.
    std::mutex mutex;
    // A notice is a test on a database path, not a path, so one entry may cover many databases.
    // The entries are kept and asked later.
    std::vector<DatabaseCaches::Match> forgets;

    // The callback holds a pointer to this log, so the log must stay alive and in the same place
    // for as long as the caches may call it.
    void attach(DatabaseCaches& caches) {
        caches.add({{}, [this](const DatabaseCaches::Match& gone) {
                        std::lock_guard lock(mutex);
                        forgets.push_back(gone);
                    }});
    }
    // Asks the stored notices in turn whether they cover this path; without notices the answer is
    // false.
    bool forgotten(const std::filesystem::path& db) {
        std::lock_guard lock(mutex);
        for (const auto& f : forgets) {
            if (f(db.string())) {
                return true;
            }
        }
        return false;
    }
};

TEST(WorkspaceCommands, FirstLaunchHasTheDefaultWorkspace) {
    DispatchHarness h;
    auto r = h.call("list_workspaces");
    ASSERT_TRUE(r.ok) << r.error();
    ASSERT_EQ(r.value.size(), 1u);
    EXPECT_EQ(r.value[0]["id"], "workspace");
    EXPECT_EQ(r.value[0]["name"], "Workspace");
    // A missing description is still present as a key with the value null, which the key list
    // below confirms.
    EXPECT_TRUE(r.value[0]["description"].is_null());
    // Keys in the record's declared order.
    std::vector<std::string> keys;
    for (auto it = r.value[0].begin(); it != r.value[0].end(); ++it) {
        keys.push_back(it.key());
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "description", "created_at", "modified_at",
                                              "path", "folder_count"}));
}

// Ids are derived from names: "Audit 2024" becomes "audit-2024". Leaving parent_id out of
// move_folder is a request too: it takes the folder out of its parent and puts it at the top
// level.
TEST(WorkspaceCommands, OptionalArgumentsAbsentOrNullMeanNone) {
    DispatchHarness h;
    auto a = h.call("create_workspace", R"({"name":"Audit 2024"})");
    auto b = h.call("create_workspace", R"({"name":"Tax","description":null})");
    ASSERT_TRUE(a.ok && b.ok) << a.error() << b.error();
    EXPECT_EQ(a.value["id"], "audit-2024");
    EXPECT_TRUE(a.value["description"].is_null());
    EXPECT_TRUE(b.value["description"].is_null());

    auto top = h.call("create_folder", R"({"workspace_id":"tax","name":"Top","parent_id":null})");
    ASSERT_TRUE(top.ok) << top.error();
    EXPECT_TRUE(top.value["parent_id"].is_null());
    auto child = h.call("create_folder", R"({"workspace_id":"tax","name":"Child","parent_id":"top"})");
    ASSERT_TRUE(child.ok) << child.error();
    EXPECT_EQ(child.value["parent_id"], "top");
    auto moved = h.call("move_folder", R"({"workspace_id":"tax","folder_id":"child"})");
    ASSERT_TRUE(moved.ok) << moved.error();
    EXPECT_TRUE(moved.value["parent_id"].is_null());

    // "tax" is refused although the existing workspace is "Tax", so names differing just in case
    // collide; the message repeats the name as requested.
    auto dup = h.call("create_workspace", R"({"name":"tax"})");
    EXPECT_EQ(dup.value, "A workspace named 'tax' already exists");
    auto got = h.call("get_folder", R"({"workspace_id":"tax","folder_id":"nope"})");
    EXPECT_EQ(got.value, "Folder 'nope' not found in workspace 'tax'");
}

// All eight calls are started before the first reply is awaited, so they can overlap while
// changing the same workspace.
TEST(WorkspaceCommands, EightParallelCreateFolderAllSurvive) {
    DispatchHarness h;
    std::vector<std::future<testing_support::CallReply>> replies;
    for (int i = 0; i < 8; ++i) {
        replies.push_back(h.start("create_folder", R"({"workspace_id":"workspace","name":"Ledger )" +
                                                       std::to_string(i) + R"("})"));
    }
    std::set<std::string> ids;
    for (auto& f : replies) {
        auto r = f.get();
        ASSERT_TRUE(r.ok) << r.error();
        ids.insert(r.value["id"].get<std::string>());
    }
    EXPECT_EQ(ids.size(), 8u);
    // Good replies are not enough: if one call overwrote another's change, both could still report
    // success. The stored list shows whether all eight were kept.
    auto list = h.call("list_folders", R"({"workspace_id":"workspace"})");
    ASSERT_TRUE(list.ok) << list.error();
    EXPECT_EQ(list.value.size(), 8u);
}

// Deleting the parent removes its children as well, so one command has to give up three databases
// while the sibling's stays.
TEST(WorkspaceCommands, DeleteFolderForgetsItsDatabasesAndKeepsSiblings) {
    DispatchHarness h;
    CacheLog log;
    log.attach(h.state()->caches);
    for (const char* args : {R"({"workspace_id":"workspace","name":"Parent"})",
                             R"({"workspace_id":"workspace","name":"Kid A","parent_id":"parent"})",
                             R"({"workspace_id":"workspace","name":"Kid B","parent_id":"parent"})",
                             R"({"workspace_id":"workspace","name":"Sibling"})"}) {
        ASSERT_TRUE(h.call("create_folder", args).ok);
    }
    // Also used after the delete, so it relies on db_path giving a path for a folder that is
    // already gone.
    auto path = [&](const char* id) { return *folder::db_path(h.state()->store, "workspace", id); };
    auto r = h.call("delete_folder", R"({"workspace_id":"workspace","folder_id":"parent"})");
    ASSERT_TRUE(r.ok) << r.error();
    EXPECT_TRUE(r.value.is_null());
    EXPECT_TRUE(log.forgotten(path("parent")));
    EXPECT_TRUE(log.forgotten(path("kid-a")));
    EXPECT_TRUE(log.forgotten(path("kid-b")));
    EXPECT_FALSE(log.forgotten(path("sibling")));

    // A failed delete forgets nothing.
    const std::size_t before = log.forgets.size();
    EXPECT_EQ(h.call("delete_folder", R"({"workspace_id":"workspace","folder_id":"parent"})").value,
              "Folder 'parent' not found in workspace 'workspace'");
    // The count is compared because the earlier notices still match the parent's path, so
    // forgotten() would be true either way.
    EXPECT_EQ(log.forgets.size(), before);
}

// The id "audit" is the beginning of "audit-two", so matching paths by bare text prefix would also
// close and forget the other workspace's databases.
TEST(WorkspaceCommands, DeleteWorkspaceClosesAndForgetsOnlyItsOwnDatabases) {
    DispatchHarness h;
    CacheLog log;
    log.attach(h.state()->caches);
    ASSERT_TRUE(h.call("create_workspace", R"({"name":"Audit"})").ok);
    ASSERT_TRUE(h.call("create_workspace", R"({"name":"Audit Two"})").ok); // id "audit-two" shares the prefix
    ASSERT_TRUE(h.call("create_folder", R"({"workspace_id":"audit","name":"A"})").ok);
    ASSERT_TRUE(h.call("create_folder", R"({"workspace_id":"audit-two","name":"A"})").ok);
    const auto mine = *folder::db_path(h.state()->store, "audit", "a");
    const auto other = *folder::db_path(h.state()->store, "audit-two", "a");
    ASSERT_TRUE(h.state()->connections->open(mine, false));
    ASSERT_TRUE(h.state()->connections->open(other, false));

    // Totals the grid cached for both databases.
    auto& counts = h.state()->counts;
    for (const auto& db : {mine, other}) {
        // The key starts with the database path and the get() below must build the same one. The
        // letters t and q are no hex digits, so each \x01 escape ends before them.
        counts.put(db.string() + "\x01t\x01q\x01", 3, db.string(), counts.generation(db.string()));
    }
    ASSERT_EQ(counts.size(), 2u);

    auto missing = h.call("delete_workspace", R"({"id":"nope"})");
    EXPECT_EQ(missing.value, "Workspace 'nope' not found");
    // A refused delete must leave both connections open.
    EXPECT_EQ(h.state()->connections->cached_paths().size(), 2u);

    auto r = h.call("delete_workspace", R"({"id":"audit"})");
    ASSERT_TRUE(r.ok) << r.error();
    EXPECT_TRUE(r.value.is_null());
    const auto cached = h.state()->connections->cached_paths();
    ASSERT_EQ(cached.size(), 1u);
    EXPECT_NE(cached[0].find("audit-two"), std::string::npos);
    EXPECT_TRUE(log.forgotten(mine));
    EXPECT_FALSE(log.forgotten(other));
    EXPECT_EQ(counts.size(), 1u); // the other workspace's total stays
    // The size alone does not tell which total was dropped; finding this key does.
    EXPECT_TRUE(counts.get(other.string() + "\x01t\x01q\x01").has_value());

    // Created again under the same name, it starts empty.
    ASSERT_TRUE(h.call("create_workspace", R"({"name":"Audit"})").ok);
    // The new workspace gets the id "audit" again, so a folder left behind by the old one would
    // show up in this list.
    auto folders = h.call("list_folders", R"({"workspace_id":"audit"})");
    ASSERT_TRUE(folders.ok) << folders.error();
    EXPECT_TRUE(folders.value.empty());
}

} // namespace
