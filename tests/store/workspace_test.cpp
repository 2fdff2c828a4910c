/*
 * Checks how workspaces are created, listed, deleted and repaired on disk. A workspace is a
 * directory holding a .manifest.json and a databases folder, and loading it brings the manifest's
 * folder list into line with the database files found there. Tests either go through the store or
 * lay out a directory by hand, then compare the returned manifest with the bytes left on disk. Two
 * tests run threads against one store to show that creation and manifest updates do not overwrite
 * each other.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>
#include <vector>

#include "store/workspace.hpp"
#include "support/temp_dir.hpp"

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

namespace {

class WorkspaceStoreTest : public ::testing::Test {
  protected:
    TempDir tmp;
    WorkspaceStore store = WorkspaceStore::create(tmp / "workspaces").value();

    // A workspace directory made by hand, as another copy of the program or the user may leave it.
    fs::path hand_made(const std::string& id, const std::vector<std::string>& database_files) {
        // No manifest is written here; a test that wants one adds it afterwards. The database
        // files are empty, since these tests depend on their names and not on their content.
        const fs::path dir = store.root() / id;
        fs::create_directories(dir / "databases");
        for (const auto& file : database_files) {
            write_file(dir / "databases" / file, "");
        }
        return dir;
    }

    static std::vector<std::string> ids(const Manifest& m) {
        std::vector<std::string> out;
        for (const auto& f : m.folders) {
            out.push_back(f.id);
        }
        return out;
    }

    // The argument is pasted in as raw JSON, so a test can pass a broken list as well as a good
    // one. The fixed name "Books" and modified_at 6 are what later checks use to tell a kept
    // manifest from a rebuilt one.
    static std::string manifest_with(const std::string& folders) {
        return R"({"version": 1, "id": "ws", "name": "Books", "created_at": 5, "modified_at": 6, "folders": )" +
               folders + "}";
    }
};

TEST_F(WorkspaceStoreTest, CreateWritesTheManifestLayout) {
    // A description of blanks only counts as none and must appear in the JSON as null, not as an
    // empty string.
    auto ws = store.create_workspace("Audit 2024", "   ");
    ASSERT_TRUE(ws) << ws.error().message;
    EXPECT_EQ(ws->id, "audit-2024");
    EXPECT_EQ(ws->folder_count, 0u);
    EXPECT_EQ(ws->created_at, ws->modified_at);
    EXPECT_EQ(ws->path, (store.root() / "audit-2024").string());
    const nlohmann::ordered_json j = *ws;
    EXPECT_TRUE(j["description"].is_null());
    EXPECT_EQ(j.begin().key(), "id");

    const fs::path dir = store.root() / "audit-2024";
    EXPECT_TRUE(fs::is_directory(dir / "databases"));
    EXPECT_TRUE(fs::is_empty(dir / "databases"));
    // Both times are equal for a new workspace, so one number fills both places in the expected
    // text.
    const std::string t = std::to_string(ws->created_at);
    EXPECT_EQ(read_file(dir / ".manifest.json"),
              "{\n  \"version\": 1,\n  \"id\": \"audit-2024\",\n  \"name\": \"Audit "
              "2024\",\n  \"created_at\": " +
                  t + ",\n  \"modified_at\": " + t + ",\n  \"folders\": []\n}");
    // A leftover temporary file would mean the manifest was not renamed into its final place.
    EXPECT_FALSE(fs::exists(dir / ".manifest.json.tmp"));

    auto described = store.create_workspace("  Ledgers ", "  Year end  ");
    ASSERT_TRUE(described);
    EXPECT_EQ(described->name, "Ledgers");
    EXPECT_EQ(described->description, "Year end");
}

TEST_F(WorkspaceStoreTest, CreateAndDirMessages) {
    ASSERT_TRUE(store.create_workspace("Audit 2024", std::nullopt));
    // The first name clashes although it differs from "Audit 2024" in case and punctuation,
    // because both reduce to the id audit-2024. The backslashes between the question marks keep
    // them from being read as a trigraph, and the NUL case needs an explicit length of 3, as a
    // plain literal would end at "A".
    const std::vector<std::pair<std::string, std::string>> refused = {
        {"audit 2024!", "A workspace named 'audit 2024!' already exists"},
        {"   ", "Workspace name cannot be empty"},
        {"?\?\?", "'?\?\?' has no usable characters; use letters or numbers"},
        {std::string("A\0B", 3), "Invalid workspace name: it contains a NUL character"},
    };
    for (const auto& [name, message] : refused) {
        auto r = store.create_workspace(name, std::nullopt);
        ASSERT_FALSE(r) << name;
        EXPECT_EQ(r.error().message, message);
    }
    // Con is a reserved device name on Windows; the id gets an underscore instead of the name
    // being refused.
    auto con = store.create_workspace("Con", std::nullopt);
    ASSERT_TRUE(con);
    EXPECT_EQ(con->id, "con_");

    // The id is not folded to lower case for the caller: audit-2024 exists, yet the capital A
    // makes this an invalid id and not a missing workspace.
    EXPECT_EQ(store.dir("Audit-2024").error().message, "Invalid workspace id 'Audit-2024'");
    EXPECT_EQ(store.dir("missing").error().message, "Workspace 'missing' not found");
    EXPECT_EQ(store.dir("../workspaces").error().message, "Invalid workspace id '../workspaces'");
    // A well-formed id that names an ordinary file is reported as not found, since a workspace has
    // to be a directory.
    write_file(store.root() / "plain", "");
    EXPECT_EQ(store.dir("plain").error().message, "Workspace 'plain' not found");
    EXPECT_EQ(store.get_workspace("missing").error().message, "Workspace 'missing' not found");
}

TEST_F(WorkspaceStoreTest, SimultaneousCreatesOfOneNameHaveOneWinner) {
    for (int round = 0; round < 10; ++round) {
        const std::string name = "Race " + std::to_string(round);
        // Four threads ask for the same name at once, and the counter must end at exactly 1.
        // Several rounds with fresh names give a race more chances to show. The threads borrow
        // name and wins by reference, so they are joined before either goes out of scope.
        std::atomic<int> wins{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < 4; ++i) {
            threads.emplace_back(
                [&] { wins += store.create_workspace(name, std::nullopt).has_value() ? 1 : 0; });
        }
        for (auto& t : threads) {
            t.join();
        }
        EXPECT_EQ(wins.load(), 1) << name;
    }
}

TEST_F(WorkspaceStoreTest, ListSkipsNonWorkspacesAndSortsByLowerCaseName) {
    ASSERT_TRUE(store.create_workspace("beta", std::nullopt));
    ASSERT_TRUE(store.create_workspace("Alpha", std::nullopt));
    ASSERT_TRUE(store.create_workspace("\xC3\x84pfel", std::nullopt)); // sorts after the ASCII names
    // None of these three may be listed: a directory whose capital letter makes it no valid id, a
    // hidden directory, and a plain file.
    fs::create_directories(store.root() / "Sales");
    fs::create_directories(store.root() / ".hidden");
    write_file(store.root() / "notes", "");
    auto list = store.list_workspaces();
    ASSERT_TRUE(list) << list.error().message;
    std::vector<std::string> names;
    for (const auto& w : *list) {
        names.push_back(w.name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "beta", "\xC3\x84pfel"}));
}

TEST_F(WorkspaceStoreTest, DeleteRemovesEverything) {
    ASSERT_TRUE(store.create_workspace("Gone", std::nullopt));
    // A file the store did not create for this workspace must not keep the directory from being
    // removed.
    write_file(store.root() / "gone" / ".staging.duckdb", "x");
    ASSERT_TRUE(store.delete_workspace("gone"));
    EXPECT_FALSE(fs::exists(store.root() / "gone"));
    EXPECT_EQ(store.delete_workspace("gone").error().message, "Workspace 'gone' not found");
}

TEST_F(WorkspaceStoreTest, MissingManifestIsRebuiltFromTheDatabaseFiles) {
    // Only a and b qualify. Report has a capital letter, .duckdb has nothing before the extension,
    // and the other two have the wrong ending.
    const fs::path dir =
        hand_made("ws", {"b.duckdb", "a.duckdb", "Report.duckdb", "notes.txt", "x.duckdb.wal", ".duckdb"});
    fs::create_directories(dir / "databases" / "dir.duckdb"); // a directory named like a database
    fs::create_symlink(dir / "databases" / "nowhere", dir / "databases" / "dangling.duckdb");
    auto m = store.load_synced(dir);
    ASSERT_TRUE(m) << m.error().message;
    EXPECT_EQ(m->id, "ws");
    EXPECT_EQ(m->name, "ws");
    EXPECT_EQ(m->version, 1u);
    // The files were made with b first, so this also checks that the rebuilt list is sorted.
    EXPECT_EQ(ids(*m), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(m->folders[0].name, "a");
    EXPECT_FALSE(m->folders[0].parent_id);
    ASSERT_TRUE(fs::exists(dir / ".manifest.json"));
    // The rebuilt manifest has to be saved as well as returned, with the same folders in it.
    EXPECT_EQ(ids(workspace::parse_manifest(read_file(dir / ".manifest.json")).value()), ids(*m));
}

TEST_F(WorkspaceStoreTest, UnreadableManifestsAreRebuilt) {
    // Each text is either no valid JSON or breaks a rule of the manifest. 4294967296 is 2 to the
    // power of 32, one more than an unsigned 32-bit version can hold. A repeated key counts as
    // damage even when both values agree, as with the folder's two "a" ids.
    const std::vector<std::pair<std::string, std::string>> broken = {
        {"not json", "{"},
        {"duplicate key",
         R"({"version": 1, "id": "ws", "name": "A", "name": "B", "created_at": 1, "modified_at": 1})"},
        {"duplicate key in a folder",
         manifest_with(R"([{"id": "a", "id": "a", "name": "A", "created_at": 1, "parent_id": null}])")},
        {"negative time", R"({"version": 1, "id": "ws", "name": "A", "created_at": -1, "modified_at": 1})"},
        {"fractional time",
         R"({"version": 1, "id": "ws", "name": "A", "created_at": 1.5, "modified_at": 1})"},
        {"version beyond 32 bits",
         R"({"version": 4294967296, "id": "ws", "name": "A", "created_at": 1, "modified_at": 1})"},
        {"time as text", R"({"version": 1, "id": "ws", "name": "A", "created_at": "1", "modified_at": 1})"},
        {"missing name", R"({"version": 1, "id": "ws", "created_at": 1, "modified_at": 1})"},
        {"folders not a list", manifest_with("{}")},
        {"not UTF-8",
         "{\"version\": 1, \"id\": \"ws\", \"name\": \"\xFF\", \"created_at\": 1, \"modified_at\": 1}"},
    };
    for (const auto& [what, bytes] : broken) {
        const fs::path dir = hand_made("ws", {"a.duckdb"});
        write_file(dir / ".manifest.json", bytes);
        auto m = store.load_synced(dir);
        ASSERT_TRUE(m) << what;
        // The name falls back to the directory's own, which shows that nothing was salvaged from
        // the damaged text.
        EXPECT_EQ(m->name, "ws") << what;
        EXPECT_EQ(ids(*m), std::vector<std::string>{"a"}) << what;
        std::vector<std::string> kept; // the damaged file, as it was, beside the rebuilt one
        for (const auto& entry : fs::directory_iterator(dir)) {
            if (entry.path().filename().string().starts_with(".manifest.json.damaged-")) {
                kept.push_back(read_file(entry.path()));
            }
        }
        // Comparing with a one-element list checks both that a single copy was kept and that its
        // bytes are unchanged.
        EXPECT_EQ(kept, std::vector<std::string>{bytes}) << what;
        // The next round uses the same directory name, so this round's manifest and damaged copy
        // must be gone or they would be counted again.
        fs::remove_all(dir);
    }
}

TEST_F(WorkspaceStoreTest, HealingDropsOrphansAdoptsStraysAndKeepsWhatIsRight) {
    // Three cases in one manifest: cash matches its file, gone has an entry but no file, and stray
    // has a file but no entry. Payables also carries an unknown key, which must not make the
    // manifest count as damaged.
    const fs::path dir = hand_made("ws", {"cash.duckdb", "payables.duckdb", "stray.duckdb"});
    write_file(dir / ".manifest.json",
               manifest_with(R"([{"id": "cash", "name": "Cash", "created_at": 1, "parent_id": null},
                  {"id": "gone", "name": "Gone", "created_at": 2, "parent_id": null},
                  {"id": "payables", "name": "Payables", "created_at": 3, "parent_id": "gone", "extra": true}])"));
    // Temporary manifests of writers that died before their rename go; a living writer's stays.
    write_file(dir / ".manifest.json.tmp", "left over from a crash");
    write_file(dir / ".manifest.json.999999999-1.tmp", "left over from a crash");
    // The number after the manifest's name is a process id. This one belongs to the running test,
    // so its writer counts as alive, while 999999999 is above any process id Linux hands out.
    const std::string live = ".manifest.json." + std::to_string(::getpid()) + "-999.tmp";
    write_file(dir / live, "being written");
    auto m = store.load_synced(dir);
    ASSERT_TRUE(m) << m.error().message;
    EXPECT_EQ(m->name, "Books");
    EXPECT_EQ(ids(*m), (std::vector<std::string>{"cash", "payables", "stray"}));
    EXPECT_EQ(m->folders[1].parent_id, "gone"); // the child keeps its link to the vanished parent
    EXPECT_EQ(m->folders[2].name, "stray");
    // The fixture's manifest says 6, so a larger time shows that the repair was recorded as a
    // change.
    EXPECT_GT(m->modified_at, 6u);
    EXPECT_FALSE(fs::exists(dir / ".manifest.json.tmp"));
    EXPECT_FALSE(fs::exists(dir / ".manifest.json.999999999-1.tmp"));
    EXPECT_TRUE(fs::exists(dir / live));
    fs::remove(dir / live);

    // Read back unchanged: nothing is rewritten, not even for an "id" that differs from the directory.
    auto text = read_file(dir / ".manifest.json");
    // Parsing into ordered_json keeps the keys in their order, so the text written back differs
    // only in its id.
    auto j = nlohmann::ordered_json::parse(text);
    j["id"] = "other";
    write_file(dir / ".manifest.json", j.dump(2));
    const auto before = read_file(dir / ".manifest.json");
    auto again = store.load_synced(dir);
    ASSERT_TRUE(again);
    // The caller gets the directory's name as the id, while the file on disk keeps "other".
    EXPECT_EQ(again->id, "ws");
    EXPECT_EQ(again->modified_at, m->modified_at);
    EXPECT_EQ(read_file(dir / ".manifest.json"), before);
}

TEST_F(WorkspaceStoreTest, SortIsStableByLowerCaseName) {
    auto sorted = [](std::vector<std::string> names) {
        // The id doubles as the name here, and the times are all zero, so only the name can decide
        // the order.
        std::vector<FolderEntry> folders;
        for (const auto& n : names) {
            folders.push_back(FolderEntry{n, n, 0, std::nullopt});
        }
        workspace::sort_folders(folders);
        std::vector<std::string> out;
        for (const auto& f : folders) {
            out.push_back(f.name);
        }
        return out;
    };
    // Alpha and alpha are equal once lowered, so they keep their input order. The next line swaps
    // them in the input and expects them swapped in the result.
    EXPECT_EQ(sorted({"beta", "Alpha", "alpha"}), (std::vector<std::string>{"Alpha", "alpha", "beta"}));
    EXPECT_EQ(sorted({"alpha", "beta", "Alpha"}), (std::vector<std::string>{"alpha", "Alpha", "beta"}));
}

TEST_F(WorkspaceStoreTest, AnUnlistableDatabasesFolderHealsNothingAway) {
    // A folder that cannot be read must give a failure, not an empty list; an empty list would
    // make healing drop the folder entries as orphans.
    EXPECT_FALSE(workspace::scan_databases(tmp / "no-such-folder"));
    if (::geteuid() == 0) {
        GTEST_SKIP() << "permissions do not stop root from listing a folder";
    }
    const fs::path dir = hand_made("ws", {"cash.duckdb"});
    write_file(dir / ".manifest.json",
               manifest_with(R"([{"id": "cash", "name": "Cash", "created_at": 1, "parent_id": null}])"));
    fs::permissions(dir / "databases", fs::perms::none);
    auto m = store.load_synced(dir);
    // Access is restored before the first assertion, because a failing ASSERT returns at once and
    // would leave a directory that cannot be cleaned up.
    fs::permissions(dir / "databases", fs::perms::owner_all);
    ASSERT_TRUE(m) << m.error().message;
    EXPECT_EQ(ids(*m), std::vector<std::string>{"cash"});
    // "Cash" with a capital shows that the original entry survived; one adopted from the file
    // would be named cash.
    EXPECT_EQ(m->folders[0].name, "Cash");
}

TEST_F(WorkspaceStoreTest, ParallelManifestChangesAreAllKept) {
    ASSERT_TRUE(store.create_workspace("Busy", std::nullopt));
    const fs::path dir = store.root() / "busy";
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        // The counter is captured by value because the loop changes it while earlier threads may
        // still be reading it.
        threads.emplace_back([&, i] {
            const std::string id = "f" + std::to_string(i);
            auto r = store.update_manifest("busy", [&](std::vector<FolderEntry>& folders) {
                // The file must exist or the next read heals the entry away.
                write_file(dir / "databases" / (id + ".duckdb"), "");
                folders.push_back(FolderEntry{id, "Folder " + std::to_string(i), 1, std::nullopt});
            });
            EXPECT_TRUE(r);
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    auto m = store.load_synced(dir);
    ASSERT_TRUE(m);
    // Each update reads the list, adds one entry and writes it back, so two that overlapped would
    // lose one of the eight.
    ASSERT_EQ(m->folders.size(), 8u);
    for (const auto& f : m->folders) {
        // A lost entry would not change the count, since its file would be adopted again, but
        // under the name "f3" instead of "Folder 3".
        EXPECT_EQ(f.name.rfind("Folder ", 0), 0u) << f.id; // no entry was lost and re-adopted by id
    }
}

} // namespace
