// A folder whose databases directory cannot be written is browsed read-only through tessra-ipc:
// listings, reading commands and script reads work, writes are refused, and nothing is lost.
//
// Tests run as root, where permission bits do not stop writes, so the driver runs in a mount
// namespace of its own in which the databases directory is a read-only bind mount; where the
// machine allows no such namespace the test is skipped.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "db/database.hpp"
#include "support/ipc_process.hpp"
#include "support/temp_dir.hpp"

namespace {

using testing_support::IpcProcess;
using testing_support::TempDir;
namespace fs = std::filesystem;

// Adds the two ids to a copy of the arguments, replacing any ids already there. The folder id
// "books" is what create_folder makes of the name "Books".
nlohmann::ordered_json folder_args(nlohmann::ordered_json more = nlohmann::ordered_json::object()) {
    more["workspace_id"] = "workspace";
    more["folder_id"] = "books";
    return more;
}

// A driver that sees `dir` read-only and everything else as usual.
fs::path read_only_driver(const fs::path& scripts, const fs::path& dir) {
    // The script goes into a directory of its own, outside the tree that the driver under test
    // works on.
    const fs::path script = scripts / "read-only-ipc";
    // Inside the script $1 is the directory and $2 the driver; the word sh before them fills $0.
    // The directory is first bound onto itself, because a remount needs a mount point to act on,
    // and then made read-only. Each exec replaces the shell, so the driver inherits its pipes and
    // its exit status reaches the caller. The stream is a temporary and closes at the end of this
    // statement, before the script is run.
    std::ofstream(script) << "#!/bin/sh\nexec unshare -m sh -c 'mount --bind \"$1\" \"$1\" && mount -o "
                             "remount,bind,ro \"$1\" && exec \"$2\"' sh '"
                          << dir.string() << "' '" << TESSRA_IPC_BIN << "'\n";
    fs::permissions(script, fs::perms::owner_all);
    return script;
}

TEST(ReadOnlyFolder, IsBrowsedAndRefusesWrites) {
    // The probe makes a namespace and a bind mount just as the driver script does, so a machine
    // that refuses either skips the test before anything is created.
    if (std::system("unshare -m sh -c 'mount --bind / / 2>/dev/null' 2>/dev/null") != 0) {
        GTEST_SKIP() << "no private mount namespace here";
    }
    TempDir dir;
    const fs::path databases =
        dir.path() / "com.quarnglobal.desktop" / "workspaces" / "workspace" / "databases";
    {
        // This block prepares the folder with a writable driver. The driver must finish before the
        // block ends, because DuckDB lets one process at a time hold a database file for writing.
        IpcProcess ipc(dir.path());
        ASSERT_TRUE(ipc.call("create_folder", {{"workspace_id", "workspace"}, {"name", "Books"}}).ok);
        // A folder that never held a table has no catalogue to read.
        ASSERT_TRUE(ipc.call("create_folder", {{"workspace_id", "workspace"}, {"name", "Empty"}}).ok);
        auto made = ipc.call("create_table_from_rows",
                             folder_args({{"table_name", "Ledger"},
                                          {"columns", {{{"name", "n"}, {"kind", "integer"}}}},
                                          {"rows", {{{"n", 1}}, {{"n", 2}}, {{"n", 3}}}}}));
        ASSERT_TRUE(made.ok) << made.error();
        ASSERT_TRUE(ipc.call("update_table",
                             folder_args({{"table", "Ledger"}, {"update", {{"description", "kept"}}}}))
                        .ok);
        auto saved = ipc.call("save_script",
                              folder_args({{"script", {{"name", "Month end"}, {"body", "{\"steps\":[]}"}}}}));
        ASSERT_TRUE(saved.ok) << saved.error();
        ASSERT_TRUE(ipc.call("run_command", folder_args({{"table", "Ledger"}, {"text", "COUNT"}})).ok);
        ASSERT_EQ(ipc.finish(), 0);
    }
    ASSERT_TRUE(fs::exists(databases / "books.duckdb"));
    // The size is taken after the writer has gone, so any growth seen later would come from the
    // read-only driver.
    const auto before = fs::file_size(databases / "books.duckdb");

    TempDir scripts;
    {
        IpcProcess ipc(dir.path(), {}, read_only_driver(scripts.path(), databases).string());
        auto infos = ipc.call("list_table_infos", folder_args());
        ASSERT_TRUE(infos.ok) << infos.error();
        ASSERT_EQ(infos.value.size(), 1u);
        EXPECT_EQ(infos.value[0]["name"], "Ledger");
        EXPECT_EQ(infos.value[0]["description"], "kept");
        EXPECT_EQ(infos.value[0]["row_count"], 3);

        auto count = ipc.call("run_command", folder_args({{"table", "Ledger"}, {"text", "COUNT IF n > 1"}}));
        ASSERT_TRUE(count.ok) << count.error();
        // The reply still names the variable COUNT1 for the count, although the folder cannot take
        // writes.
        EXPECT_NE(count.line.find("\"COUNT1\""), std::string::npos) << count.line;
        auto listed = ipc.call("list_scripts", folder_args());
        ASSERT_TRUE(listed.ok) << listed.error();
        ASSERT_EQ(listed.value.size(), 1u);
        EXPECT_EQ(listed.value[0]["name"], "Month end");
        // The tree lists both folders, Books and Empty.
        auto tree = ipc.call("workspace_tree", {{"workspace_id", "workspace"}});
        ASSERT_TRUE(tree.ok) << tree.error();
        ASSERT_EQ(tree.value.size(), 2u);
        // Empty has no catalogue and none can be created here, so it must answer with an empty
        // list instead of an error.
        auto empty = ipc.call("list_table_infos", {{"workspace_id", "workspace"}, {"folder_id", "empty"}});
        ASSERT_TRUE(empty.ok) << empty.error();
        EXPECT_TRUE(empty.value.empty());

        // These are three routes to a write: a change to the catalogue, a new table from rows, and
        // a command whose output is a table. Each must be refused with a message that says
        // read-only, and the same driver must go on answering after each refusal.
        for (const auto& [cmd, args] : std::vector<std::pair<std::string, nlohmann::ordered_json>>{
                 {"update_table",
                  folder_args({{"table", "Ledger"}, {"update", {{"description", "changed"}}}})},
                 {"create_table_from_rows", folder_args({{"table_name", "More"},
                                                         {"columns", {{{"name", "n"}, {"kind", "integer"}}}},
                                                         {"rows", {{{"n", 1}}}}})},
                 {"run_command", folder_args({{"table", "Ledger"}, {"text", "EXTRACT RECORD TO Copy"}})},
             }) {
            SCOPED_TRACE(cmd);
            auto refused = ipc.call(cmd, args);
            ASSERT_FALSE(refused.ok);
            EXPECT_NE(refused.error().find("read-only"), std::string::npos) << refused.error();
        }
        EXPECT_EQ(ipc.finish(), 0) << ipc.error_output();
    }
    EXPECT_EQ(fs::file_size(databases / "books.duckdb"), before);

    // The folder is opened again without the mount. The old description shows that the refused
    // update left no trace, and the same update now succeeds, so the refusals came from the
    // read-only directory and did not stick to the folder.
    IpcProcess ipc(dir.path());
    auto infos = ipc.call("list_table_infos", folder_args());
    ASSERT_TRUE(infos.ok) << infos.error();
    ASSERT_EQ(infos.value.size(), 1u);
    EXPECT_EQ(infos.value[0]["description"], "kept");
    EXPECT_TRUE(
        ipc.call("update_table", folder_args({{"table", "Ledger"}, {"update", {{"description", "changed"}}}}))
            .ok);
}

// A folder last written by a version that kept no group columns (its catalogue and results list lack
// them) is browsed read-only all the same, its tables and results naming no group column.
TEST(ReadOnlyFolder, WrittenBeforeGroupColumnsIsBrowsed) {
    if (std::system("unshare -m sh -c 'mount --bind / / 2>/dev/null' 2>/dev/null") != 0) {
        GTEST_SKIP() << "no private mount namespace here";
    }
    TempDir dir;
    const fs::path databases =
        dir.path() / "com.quarnglobal.desktop" / "workspaces" / "workspace" / "databases";
    {
        IpcProcess ipc(dir.path());
        ASSERT_TRUE(ipc.call("create_folder", {{"workspace_id", "workspace"}, {"name", "Books"}}).ok);
        // Two rows with the same n form one duplicate group, so the DUPLICATES run below has a
        // group column to record.
        ASSERT_TRUE(ipc.call("create_table_from_rows",
                             folder_args({{"table_name", "Ledger"},
                                          {"columns", {{{"name", "n"}, {"kind", "integer"}}}},
                                          {"rows", {{{"n", 1}}, {{"n", 1}}}}}))
                        .ok);
        auto ran =
            ipc.call("run_command", folder_args({{"table", "Ledger"}, {"text", "DUPLICATES ON n TO dupes"}}));
        ASSERT_TRUE(ran.ok) << ran.error();
        ASSERT_EQ(ipc.finish(), 0);
    }
    {
        // The catalogue is altered directly in the database file, which works because the driver
        // above has exited. The connection closes at the end of the block, before the next driver
        // opens the file.
        auto db = db::Database::open((databases / "books.duckdb").string());
        ASSERT_TRUE(db) << db.error().message;
        auto conn = (*db)->connect();
        ASSERT_TRUE(conn) << conn.error().message;
        // CHECKPOINT moves the change from the write-ahead log into the database file, so the
        // read-only driver finds the altered catalogue there.
        ASSERT_TRUE(conn->execute("ALTER TABLE _meta.tables DROP COLUMN group_column; "
                                  "ALTER TABLE _meta.results DROP COLUMN group_column; CHECKPOINT"));
    }

    TempDir scripts;
    IpcProcess ipc(dir.path(), {}, read_only_driver(scripts.path(), databases).string());
    auto infos = ipc.call("list_table_infos", folder_args());
    ASSERT_TRUE(infos.ok) << infos.error();
    // The two tables are Ledger and dupes, the one the command wrote.
    ASSERT_EQ(infos.value.size(), 2u);
    for (const auto& info : infos.value) {
        // A missing column reads as null, also for dupes, which had a group column when it was
        // made.
        EXPECT_EQ(info["source"]["group_column"].dump(), "null") << info["name"];
    }
    // The results list is read for its success alone: the missing column must not turn it into an
    // error.
    auto results = ipc.call("list_results", folder_args());
    ASSERT_TRUE(results.ok) << results.error();
    EXPECT_EQ(ipc.finish(), 0) << ipc.error_output();
}

} // namespace
