/*
 * Runs the folder functions against a real workspace on disk and checks three things: the returned
 * Folder or exact error text, the database files, and the manifest read back afterwards. The
 * fixture creates a new workspace for each test and shares one store and one connection manager
 * between the helpers. The helpers turn a result into a Folder or a plain string, so a test body
 * reads as a list of calls and expected texts. Several tests depend on the order of their calls,
 * because later ids and messages follow from folders created earlier.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>
#include <vector>

#include "store/connections.hpp"
#include "store/folder.hpp"
#include "store/workspace.hpp"
#include "support/temp_dir.hpp"

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

namespace {

class FolderTest : public ::testing::Test {
  protected:
    // Declaration order matters: store is built from tmp, so tmp must come first. Members are
    // destroyed in reverse, so the directory object outlives the store and the connections.
    TempDir tmp;
    WorkspaceStore store = WorkspaceStore::create(tmp / "workspaces").value();
    ConnectionManager connections{std::chrono::seconds(300)};
    fs::path dir;

    void SetUp() override {
        ASSERT_TRUE(store.create_workspace("W", std::nullopt));
        // The workspace is named "W", but its id and its directory are the lower-case "w", which
        // the calls below pass.
        dir = store.root() / "w";
    }
    // Runs before any member is destroyed, so connections are closed while the temporary directory
    // object still exists.
    void TearDown() override { connections.close_all(); }

    // Uses EXPECT because ASSERT cannot return from a function that yields a value. After a
    // failure the test goes on with a default Folder, so later expectations may fail too.
    Folder create(const std::string& name, std::optional<std::string> parent = std::nullopt) {
        auto f = folder::create_folder(store, connections, "w", name, parent);
        EXPECT_TRUE(f) << name << ": " << (f ? "" : f.error().message);
        return f.value_or(Folder{});
    }
    // An unexpected success returns "created " and the new id, so the comparison fails with a
    // readable text instead of reading an error that is not there.
    std::string create_error(const std::string& name, std::optional<std::string> parent = std::nullopt) {
        auto f = folder::create_folder(store, connections, "w", name, parent);
        return f ? "created " + f->id : f.error().message;
    }
    std::string move_error(const std::string& id, std::optional<std::string> parent) {
        auto f = folder::move_folder(store, connections, "w", id, parent);
        return f ? "moved" : f.error().message;
    }
    // Loads the manifest again on each call, so it shows what was saved and not what a call
    // returned. Ids come in manifest order.
    std::vector<std::string> manifest_ids() {
        std::vector<std::string> out;
        const Manifest manifest = store.load_synced(dir).value();
        for (const auto& f : manifest.folders) {
            out.push_back(f.id);
        }
        return out;
    }
};

TEST_F(FolderTest, CreateKeepsNamesUniqueAmongSiblingsAndIdsAcrossTheWorkspace) {
    const Folder payables = create("payables");
    const Folder cash = create("Cash");
    // Sibling names are compared without regard to case: "Payables" clashes with "payables", and
    // the message quotes the name as it was asked for.
    EXPECT_EQ(create_error("Payables"), "A folder named 'Payables' already exists at the top level");
    // The same name is allowed under another parent. The blanks are trimmed from the name, and
    // since the id "payables" is taken elsewhere in the workspace, this one gets the suffix _2.
    const Folder inner = create(" Payables ", cash.id);
    EXPECT_EQ(inner.id, "payables_2");
    EXPECT_EQ(inner.name, "Payables");
    EXPECT_EQ(inner.parent_id, "cash");
    EXPECT_EQ(create_error("PAYABLES", "cash"), "A folder named 'PAYABLES' already exists in this folder");

    EXPECT_EQ(payables.table_count, 0u);
    EXPECT_EQ(payables.path, (dir / "databases" / "payables.duckdb").string());
    EXPECT_TRUE(fs::is_regular_file(payables.path));
    const auto manifest = store.load_synced(dir).value();
    // Payables was created first yet sits at index 1, so manifest order is not creation order.
    EXPECT_EQ(manifest.folders[1].id, "payables");
    EXPECT_EQ(manifest.folders[1].created_at, payables.created_at);
    // ordered_json keeps insertion order, so comparing the dumped text also fixes the order of the
    // keys. The prefix stops at the path, whose value depends on the temporary directory.
    const nlohmann::ordered_json j = inner;
    const std::string prefix =
        R"({"id":"payables_2","name":"Payables","workspace_id":"w","parent_id":"cash","path":)";
    EXPECT_EQ(j.dump().substr(0, prefix.size()), prefix);
}

TEST_F(FolderTest, CreateMessages) {
    EXPECT_EQ(create_error("  "), "Folder name cannot be empty");
    EXPECT_EQ(create_error("%%%"), "'%%%' has no usable characters; use letters or numbers");
    EXPECT_EQ(create_error("x", "nope"), "Parent folder 'nope' not found");
    // The explicit length keeps the NUL and the b after it; built from the bare literal, the
    // string would end at "a".
    EXPECT_EQ(create_error(std::string("a\0b", 3)), "Invalid folder name: it contains a NUL character");
    EXPECT_EQ(folder::create_folder(store, connections, "nowhere", "x", std::nullopt).error().message,
              "Workspace 'nowhere' not found");
}

TEST_F(FolderTest, ASecondFolderWithA64ByteSlugGetsAValidId) {
    const std::string name(64, 'a');
    create(name, std::nullopt);
    // The parent "Other" avoids the sibling name check, leaving the id as the sole clash.
    // Appending _2 to 64 bytes would give 66, so the slug is cut to 62 first and the id ends at 64
    // again.
    const Folder second = create(name, create("Other").id);
    EXPECT_EQ(second.id, std::string(62, 'a') + "_2");
    EXPECT_TRUE(fs::is_regular_file(second.path));
    EXPECT_EQ(manifest_ids().size(), 3u);
}

TEST_F(FolderTest, MoveMessages) {
    const Folder a = create("A");
    const Folder b = create("B", a.id);
    const Folder c = create("C", b.id);
    // Takes the id "q1" and the top-level name, so the nested Q1 created next has a different id
    // and cannot move up beside it.
    create("q1");
    const Folder q1 = create("Q1", a.id);
    EXPECT_EQ(move_error(a.id, a.id), "A folder cannot be its own parent");
    EXPECT_EQ(move_error(a.id, c.id), "Cannot move a folder into one of its own subfolders");
    EXPECT_EQ(move_error("x", std::nullopt), "Folder 'x' not found");
    EXPECT_EQ(move_error(a.id, "nope"), "Parent folder 'nope' not found");
    EXPECT_EQ(move_error(q1.id, std::nullopt), "A folder named 'Q1' already exists at the top level");
    // B is already inside A. Moving it to its present parent succeeds, so a folder must not count
    // as a clash with itself.
    EXPECT_EQ(move_error(b.id, a.id), "moved");

    auto moved = folder::move_folder(store, connections, "w", c.id, std::nullopt);
    ASSERT_TRUE(moved) << moved.error().message;
    EXPECT_FALSE(moved->parent_id);
    // C was below B until the move above took it to the top level. The same request would have
    // made a cycle before that; now it is valid.
    EXPECT_EQ(move_error(b.id, "c"), "moved");
}

TEST_F(FolderTest, DeleteRemovesTheSubtreeBreadthFirst) {
    const Folder a = create("A");
    const Folder b = create("B", a.id);
    const Folder c = create("C", a.id);
    const Folder d = create("D", b.id);
    const Folder keep = create("Keep");
    // A write-ahead file beside a database goes with it.
    write_file(b.path + ".wal", "");
    auto removed = folder::delete_folder(store, connections, "w", a.id);
    ASSERT_TRUE(removed) << removed.error().message;
    // A comes first, then its children B and C, then the grandchild D. A depth-first walk would
    // put D before C.
    EXPECT_EQ(*removed, (std::vector<std::string>{a.path, b.path, c.path, d.path}));
    for (const auto& p : *removed) {
        EXPECT_FALSE(fs::exists(p));
    }
    EXPECT_FALSE(fs::exists(b.path + ".wal"));
    EXPECT_EQ(manifest_ids(), std::vector<std::string>{keep.id});
    // Four of the five databases are gone, so one cached path may remain; a cached connection to a
    // deleted file would raise the count.
    EXPECT_TRUE(connections.cached_paths().size() == 1u);

    EXPECT_EQ(folder::delete_folder(store, connections, "w", "x").error().message,
              "Folder 'x' not found in workspace 'w'");
    EXPECT_EQ(folder::delete_folder(store, connections, "w", "Bad Id").error().message,
              "Invalid folder id 'Bad Id'");
    // Neither failed delete may change the manifest.
    EXPECT_EQ(manifest_ids(), std::vector<std::string>{keep.id});
}

TEST_F(FolderTest, PathsTestTheFolderIdFirst) {
    EXPECT_EQ(folder::db_path(store, "nowhere", "sales").error().message, "Workspace 'nowhere' not found");
    // Both the workspace and the id are wrong here, and the id is the one reported, which shows
    // the order of the checks.
    EXPECT_EQ(folder::db_path(store, "nowhere", "Sales").error().message, "Invalid folder id 'Sales'");
    EXPECT_EQ(folder::existing_db_path(store, "w", "sales").error().message,
              "Folder 'sales' not found in workspace 'w'");
    EXPECT_EQ(folder::get_folder(store, connections, "w", "sales").error().message,
              "Folder 'sales' not found in workspace 'w'");
}

TEST_F(FolderTest, TableCountsAndDamagedDatabases) {
    const Folder f = create("Data");
    {
        // The inner scope lets go of this connection before the folders are listed.
        auto conn = connections.open(f.path, false);
        ASSERT_TRUE(conn);
        ASSERT_TRUE(conn->execute("CREATE TABLE a(x INTEGER); CREATE TABLE b(x INTEGER)"));
    }
    // These 9000 bytes are not a database. The file was not made by create_folder either, yet it
    // must be listed, with a table count of 0, instead of failing the whole listing.
    write_file(dir / "databases" / "broken.duckdb", std::string(9000, 'x'));
    auto list = folder::list_folders(store, connections, "w");
    ASSERT_TRUE(list) << list.error().message;
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ((*list)[0].id, "broken");
    EXPECT_EQ((*list)[0].table_count, 0u);
    EXPECT_EQ((*list)[1].table_count, 2u);
}

TEST_F(FolderTest, HandEditedCyclesEndTheWalks) {
    write_file(dir / "databases" / "x.duckdb", "");
    write_file(dir / "databases" / "y.duckdb", "");
    write_file(dir / "databases" / "z.duckdb", "");
    // X and Y name each other as parent, so a walk up from either one never reaches the top level.
    // Z is a normal folder used to enter the loop.
    write_file(dir / ".manifest.json",
               R"({"version": 1, "id": "w", "name": "W", "created_at": 1, "modified_at": 1,
        "folders": [{"id": "x", "name": "X", "created_at": 1, "parent_id": "y"},
                    {"id": "y", "name": "Y", "created_at": 1, "parent_id": "x"},
                    {"id": "z", "name": "Z", "created_at": 1, "parent_id": null}]})");
    // The walk up from X goes to Y and back to X without meeting Z. It has to stop at the repeat
    // and allow the move.
    EXPECT_EQ(move_error("z", "x"), "moved");
    EXPECT_EQ(move_error("x", "y"), "Cannot move a folder into one of its own subfolders");
    auto removed = folder::delete_folder(store, connections, "w", "x");
    ASSERT_TRUE(removed) << removed.error().message;
    // Z now lies under X, so the subtree is X, Y and Z. X is also a child of Y, but it must be
    // counted and removed once.
    EXPECT_EQ(removed->size(), 3u);
    EXPECT_TRUE(manifest_ids().empty());
}

TEST_F(FolderTest, ParallelCreatesAllSurviveWithTheirNames) {
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        // All threads share one store and one connection manager. Each create changes the same
        // manifest, so a lost update would leave fewer than eight folders. The index is captured
        // by value because the loop goes on changing it.
        threads.emplace_back([&, i] { create("Folder " + std::to_string(i)); });
    }
    for (auto& t : threads) {
        t.join();
    }
    auto list = folder::list_folders(store, connections, "w");
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 8u);
    for (int i = 0; i < 8; ++i) {
        // The listing must not depend on which thread finished first. With single digits, text
        // order and number order agree.
        EXPECT_EQ((*list)[i].name, "Folder " + std::to_string(i));
        EXPECT_EQ((*list)[i].id, "folder-" + std::to_string(i));
    }
}

} // namespace
