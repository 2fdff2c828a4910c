/*
 * Checks how a workspace's folders come back as a tree, using a real store and real database files
 * in a temporary directory. Tests create folders through the fixture, change files or tables
 * behind the tree's back, then read the nested nodes again. Folders have to exist in the workspace
 * "w" before a tree is asked for, and connections are closed first where a test touches a database
 * file from outside.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "db/database.hpp"
#include "store/tree.hpp"
#include "support/other_process.hpp"
#include "support/temp_dir.hpp"

namespace fs = std::filesystem;
using testing_support::TempDir;

namespace {

class TreeTest : public ::testing::Test {
  protected:
    TempDir tmp;
    WorkspaceStore store = WorkspaceStore::create(tmp / "workspaces").value();
    ConnectionManager connections{std::chrono::seconds(300)};

    void SetUp() override { ASSERT_TRUE(store.create_workspace("W", std::nullopt)); }
    void TearDown() override { connections.close_all(); }

    Folder create(const std::string& name, std::optional<std::string> parent = std::nullopt) {
        return folder::create_folder(store, connections, "w", name, parent).value();
    }
    // A failed call is recorded as a test failure and becomes an empty tree, so a caller has to
    // check the size before indexing.
    std::vector<FolderTree> tree() {
        auto t = folder::workspace_tree(store, connections, "w");
        EXPECT_TRUE(t) << (t ? "" : t.error().message);
        return t.value_or(std::vector<FolderTree>{});
    }
};

TEST_F(TreeTest, NestsFoldersInManifestOrder) {
    EXPECT_TRUE(tree().empty());
    const Folder payables = create("Payables");
    create("2024", payables.id);
    create("2023", payables.id);
    create("Cash");
    // Siblings come back by name, not in creation order: 2024 was made before 2023, and Payables
    // before Cash.
    const auto nodes = tree();
    ASSERT_EQ(nodes.size(), 2u);
    EXPECT_EQ(nodes[0].folder.name, "Cash");
    EXPECT_EQ(nodes[1].folder.name, "Payables");
    ASSERT_EQ(nodes[1].children.size(), 2u);
    EXPECT_EQ(nodes[1].children[0].folder.name, "2023");
    EXPECT_EQ(nodes[1].children[1].folder.name, "2024");
    EXPECT_TRUE(nodes[1].children[0].children.empty());

    const nlohmann::ordered_json j = nodes[0];
    std::vector<std::string> keys;
    for (auto it = j.begin(); it != j.end(); ++it) {
        keys.push_back(it.key());
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "workspace_id", "parent_id", "path", "created_at",
                                              "table_count", "tables", "scripts", "children"}));
}

TEST_F(TreeTest, CataloguesTablesMadeByOtherMeans) {
    const Folder cash = create("Cash");
    {
        auto conn = connections.open(cash.path, false).value();
        ASSERT_TRUE(conn.execute("CREATE TABLE ledger AS SELECT 1 AS x"));
        ScriptSave s;
        s.name = "Tie-out";
        s.body = "{}";
        ASSERT_TRUE(scripts::save(conn, s));
    }
    auto first = tree();
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(first[0].tables.size(), 1u);
    EXPECT_EQ(first[0].tables[0].source.kind, "unknown");
    EXPECT_EQ(first[0].folder.table_count, 1u);
    ASSERT_EQ(first[0].scripts.size(), 1u);
    EXPECT_EQ(first[0].scripts[0].name, "Tie-out");
    // The first read had to give the unknown table an id; getting the same id on a second read
    // shows it was stored, not made up per call.
    EXPECT_EQ(tree()[0].tables[0].id, first[0].tables[0].id);
}

TEST_F(TreeTest, AFolderHeldByAnotherProgramKeepsItsPlace) {
    create("Alpha");
    const Folder held = create("Held");
    // This process must let go of the file first, or the other process could not take hold of it.
    connections.close_all();
    testing_support::OtherProcess other(held.path);
    ASSERT_TRUE(other.ready());
    const auto nodes = tree();
    ASSERT_EQ(nodes.size(), 2u);
    EXPECT_EQ(nodes[1].folder.id, held.id);
    EXPECT_TRUE(nodes[1].tables.empty());
    EXPECT_TRUE(nodes[1].scripts.empty());
    EXPECT_EQ(nodes[1].folder.table_count, 0u);
}

TEST_F(TreeTest, FoldersUnderAVanishedParentAreLeftOut) {
    const Folder parent = create("Parent");
    create("Child", parent.id);
    create("Top");
    connections.close_all();
    // Only the parent's file goes. Child still has its own file, so the flat list counts Child and
    // Top, while the tree has no node to hang Child on.
    fs::remove(parent.path);
    const auto nodes = tree();
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(nodes[0].folder.name, "Top");
    EXPECT_EQ(folder::list_folders(store, connections, "w")->size(), 2u);
}

TEST_F(TreeTest, AnIdNamedTwiceDoesNotRecurseForever) {
    const fs::path dir = store.root() / "w";
    create("A");
    // The second entry is its own parent by id: looking up the children of "a" finds "a" again,
    // which would never end without a guard.
    testing_support::write_file(dir / ".manifest.json",
                                R"({"version": 1, "id": "w", "name": "W", "created_at": 1,
        "modified_at": 1, "folders": [{"id": "a", "name": "A", "created_at": 1, "parent_id": null},
                                      {"id": "a", "name": "A again", "created_at": 1, "parent_id": "a"}]})");
    const auto nodes = tree();
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_TRUE(nodes[0].children.empty());
}

} // namespace
