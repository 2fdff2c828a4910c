/*
 * Checks ConnectionManager, which opens database files and caches one entry for each canonical
 * path. The tests follow an entry from the file checks at opening, through reuse under other
 * spellings, to its removal by name, by folder, all at once or after idling. Several keep a
 * connection after its entry was closed, to show that it stays usable and that a reopened file
 * shares the engine that is still alive. The rest fix the wording that users see for engine
 * errors.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "store/connections.hpp"
#include "store/query.hpp"
#include "support/other_process.hpp"
#include "support/temp_dir.hpp"

namespace fs = std::filesystem;
using testing_support::OtherProcess;
using testing_support::TempDir;
using testing_support::write_file;

namespace {

using namespace std::chrono_literals;

// A failed query gives -1, so a missing table is not mistaken for an empty one.
std::int64_t count_rows(db::Connection& conn, const std::string& table) {
    auto r = conn.query("SELECT count(*) FROM " + table);
    return r ? r->int64(0, 0).value_or(-1) : -1;
}

// Returns "opened" or the error text. The connection ends with this call, but the manager's entry
// stays cached after a success.
std::string open_error(ConnectionManager& connections, const fs::path& path, bool create) {
    auto conn = connections.open(path, create);
    return conn ? "opened" : conn.error().message;
}

// Runs only inside the child that OtherProcess starts.
TEST(ConnectionsHelper, HoldDatabaseOpen) {
    // The child finds the database path and two descriptors in its environment. In an ordinary run
    // these are not set and the test skips itself.
    const char* path = std::getenv("TESSRA_HOLD_DATABASE");
    const char* fds = std::getenv("TESSRA_HOLD_FDS");
    if (path == nullptr || fds == nullptr) {
        GTEST_SKIP() << "helper for the locked-file case";
    }
    // The text has the form "5,8": atoi stops at the comma and gives 5 for signalling, and the
    // part after the comma gives 8 for waiting.
    const int ready = std::atoi(fds);
    const int release = std::atoi(std::strchr(fds, ',') + 1);
    auto database = db::Database::open(path);
    ASSERT_TRUE(database) << database.error().message;
    // Sent only after the database is open, so the parent knows that the file is held by the time
    // the byte arrives.
    ASSERT_EQ(::write(ready, "r", 1), 1);
    char byte = 0;
    // Waits until the other end of the pipe closes, ignoring any bytes, and so keeps the database
    // open for as long as the parent needs it.
    while (::read(release, &byte, 1) > 0) {
    }
}

class ConnectionsTest : public ::testing::Test {
  protected:
    // Declared before the manager and so destroyed after it: the manager lets go of its files
    // before the folder goes away. The long idle limit keeps entries from expiring during a test.
    TempDir tmp;
    ConnectionManager connections{300s};
    // Opens the file directly and not through the manager, so no entry is cached. The connection
    // ends on return, leaving a closed file with an empty table t.
    fs::path make_database(const std::string& name) {
        const fs::path path = tmp / name;
        auto conn = db::Database::open(path.string()).value()->connect().value();
        EXPECT_TRUE(conn.execute("CREATE TABLE t(x INTEGER)"));
        return path;
    }
};

TEST_F(ConnectionsTest, TwoSpellingsOfOnePathShareOneEntry) {
    fs::create_directories(tmp / "sub");
    const fs::path path = tmp / "db.duckdb";
    auto first = connections.open(path, true);
    ASSERT_TRUE(first) << first.error().message;
    ASSERT_TRUE(first->execute("CREATE TABLE t AS SELECT 1 AS x"));
    fs::create_symlink(path, tmp / "link.duckdb");
    // One spelling goes through a subfolder and back, the other through a symbolic link. Seeing
    // the row proves that both reach the same database.
    for (const fs::path& spelling : {tmp / "sub" / ".." / "db.duckdb", tmp / "." / "link.duckdb"}) {
        auto again = connections.open(spelling, false);
        ASSERT_TRUE(again) << again.error().message;
        EXPECT_EQ(count_rows(*again, "t"), 1);
    }
    // The entry is stored under the canonical path, whichever spelling was used to open it.
    EXPECT_EQ(connections.cached_paths(), std::vector<std::string>{fs::canonical(path).string()});
}

TEST_F(ConnectionsTest, FileChecksSpeakInTheUserTerms) {
    // Most messages name the resolved path, so the expected text starts from the canonical folder.
    // When the parent folder is missing, the path is shown as it was given.
    const std::string base = fs::canonical(tmp.path()).string();
    EXPECT_EQ(open_error(connections, tmp / "missing.duckdb", false),
              "Database file not found: " + base + "/missing.duckdb");
    EXPECT_EQ(open_error(connections, tmp / "no" / "dir.duckdb", true),
              "Parent folder does not exist: " + (tmp / "no" / "dir.duckdb").string());
    fs::create_directories(tmp / "folder.duckdb");
    // A folder in the place of the file gives the same message whether or not creation is allowed.
    for (bool create : {false, true}) {
        EXPECT_EQ(open_error(connections, tmp / "folder.duckdb", create),
                  "Expected a database file but found a folder: " + base + "/folder.duckdb");
    }
    const fs::path read_only = make_database("ro.duckdb");
    fs::permissions(read_only, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    EXPECT_EQ(open_error(connections, read_only, false),
              "Permission denied: " + base + "/ro.duckdb is read-only");
    const fs::path group_writable = make_database("group.duckdb");
    fs::permissions(group_writable, fs::perms::owner_read | fs::perms::group_write);
    EXPECT_NE(open_error(connections, group_writable, false).find("is read-only"), 0u);
    EXPECT_EQ(open_error(connections, tmp / "new.duckdb", true), "opened");
    // The explicit length keeps the NUL inside the string; built from the literal alone it would
    // end after "a".
    EXPECT_EQ(open_error(connections, std::string("a\0b", 3), true),
              "Invalid database path: it contains a NUL character");
}

TEST_F(ConnectionsTest, DamagedFilesAreReportedAsDamaged) {
    const std::string base = fs::canonical(tmp.path()).string();
    write_file(tmp / "junk.duckdb", std::string(20000, 'j'));
    const fs::path truncated = make_database("truncated.duckdb");
    // Cuts a valid database down to 100 bytes, so damage is tested on a real file as well as on
    // junk.
    fs::resize_file(truncated, 100);
    for (const std::string name : {"junk.duckdb", "truncated.duckdb"}) {
        const std::string message = open_error(connections, tmp / name, false);
        // The engine's own words stand between the parentheses and may differ, so only the text
        // around them is compared.
        const std::string prefix = base + "/" + name + " is corrupt or is not a DuckDB database (";
        EXPECT_EQ(message.substr(0, prefix.size()), prefix) << message;
        EXPECT_EQ(message.back(), ')');
    }
    // A failed open must not leave an entry behind.
    EXPECT_TRUE(connections.cached_paths().empty());
}

TEST_F(ConnectionsTest, AFileHeldByAnotherProcess) {
    const fs::path path = make_database("held.duckdb");
    // A real second process is needed because the engine's file lock works between processes. It
    // runs the HoldDatabaseOpen test above.
    OtherProcess other(path);
    ASSERT_TRUE(other.ready());
    EXPECT_EQ(open_error(connections, path, false),
              fs::canonical(path).string() +
                  " is open in another program (close other copies of the app or the DuckDB CLI)");
}

TEST_F(ConnectionsTest, CachedFilesAreServedWithoutNewChecks) {
    const fs::path path = make_database("cached.duckdb");
    ASSERT_TRUE(connections.open(path, false));
    // Takes the write permission away while the entry is cached. The next open still succeeds, and
    // the check runs again only once the entry has been closed.
    fs::permissions(path, fs::perms::owner_read);
    EXPECT_EQ(open_error(connections, path, false), "opened");
    connections.close_connection(path);
    EXPECT_NE(open_error(connections, path, false).find("is read-only"), std::string::npos);
}

TEST_F(ConnectionsTest, HandedOutConnectionsOutliveTheirEntry) {
    const fs::path path = make_database("kept.duckdb");
    auto conn = connections.open(path, false);
    ASSERT_TRUE(conn);
    connections.close_connection(path);
    EXPECT_TRUE(connections.cached_paths().empty());
    // The count works although the manager no longer knows the file, so the connection holds the
    // engine itself.
    EXPECT_EQ(count_rows(*conn, "t"), 0);
}

// A write through a connection handed out before its entry was closed and a write through a
// reopened entry land in one engine, so neither is lost when the file is read again cold.
TEST_F(ConnectionsTest, AReopenReusesTheLiveEngine) {
    const fs::path path = make_database("live.duckdb");
    {
        // The inner block ends the lifetime of this connection before the file is opened cold at
        // the end.
        auto long_lived = connections.open(path, false);
        ASSERT_TRUE(long_lived);
        // Each round closes the entry in a different way, by path, by folder or all together, and
        // expects the same result from each.
        for (int round = 0; round < 3; ++round) {
            if (round == 0) {
                connections.close_connection(path);
            } else if (round == 1) {
                connections.close_under(tmp.path());
            } else {
                connections.close_all();
            }
            auto reopened = connections.open(path, false);
            ASSERT_TRUE(reopened) << reopened.error().message;
            ASSERT_TRUE(long_lived->execute("INSERT INTO t VALUES (1)"));
            ASSERT_TRUE(reopened->execute("INSERT INTO t VALUES (2)"));
            // Both connections add one row per round, so the older one must see 2, 4 and then 6
            // rows.
            EXPECT_EQ(count_rows(*long_lived, "t"), 2 * (round + 1));
        }
        connections.close_all();
    }
    auto cold = db::Database::open(path.string()).value()->connect().value();
    EXPECT_EQ(count_rows(cold, "t"), 6);
}

TEST_F(ConnectionsTest, AReplacedFileIsNotServedByTheOldEngine) {
    const fs::path path = make_database("replaced.duckdb");
    auto old = connections.open(path, false);
    ASSERT_TRUE(old);
    connections.close_connection(path);
    // The old connection still holds its engine when the file is removed. The path is the same
    // afterwards but the file is not, so matching by path alone would hand back the old tables.
    fs::remove(path);
    auto fresh = connections.open(path, true);
    ASSERT_TRUE(fresh) << fresh.error().message;
    EXPECT_TRUE(query::list_tables(*fresh).value().empty());
    // On POSIX systems a removed file stays readable while it is held open, so the old connection
    // still finds its table.
    EXPECT_EQ(count_rows(*old, "t"), 0);
}

TEST_F(ConnectionsTest, CloseUnderMatchesWholePathComponents) {
    fs::create_directories(tmp / "ws" / "databases");
    fs::create_directories(tmp / "ws2");
    ASSERT_TRUE(connections.open(tmp / "ws" / "databases" / "a.duckdb", true));
    ASSERT_TRUE(connections.open(tmp / "ws" / ".staging.duckdb", true));
    ASSERT_TRUE(connections.open(tmp / "ws2" / "b.duckdb", true));
    // "ws" is a textual prefix of "ws2" but not its parent. Both files below ws must go, at either
    // depth, while the one in ws2 stays cached.
    connections.close_under(tmp / "ws");
    EXPECT_EQ(connections.cached_paths(),
              std::vector<std::string>{(fs::canonical(tmp.path()) / "ws2" / "b.duckdb").string()});
}

TEST_F(ConnectionsTest, CloseAllCheckpointsTheWriteAheadLog) {
    const fs::path path = tmp / "wal.duckdb";
    auto conn = connections.open(path, true);
    ASSERT_TRUE(conn);
    ASSERT_TRUE(conn->execute("CREATE TABLE t AS SELECT range AS x FROM range(100)"));
    // Makes sure there is a log to clear; otherwise the check after closing would prove nothing.
    ASSERT_TRUE(fs::exists(path.string() + ".wal"));
    // The handed-out connection is still alive here, so the log cannot be cleared merely by the
    // engine shutting down.
    connections.close_all();
    EXPECT_TRUE(!fs::exists(path.string() + ".wal") || fs::file_size(path.string() + ".wal") == 0);
    EXPECT_TRUE(connections.cached_paths().empty());
}

TEST(ConnectionsReaper, ClosesIdleEntries) {
    TempDir tmp;
    ConnectionManager connections{100ms};
    ASSERT_TRUE(connections.open(tmp / "idle.duckdb", true));
    EXPECT_EQ(connections.cached_paths().size(), 1u);
    // Polls for up to 100 times 20 ms, about two seconds, and stops as soon as the entry is gone.
    // This leaves a slow machine time without making the usual run long.
    for (int i = 0; i < 100 && !connections.cached_paths().empty(); ++i) {
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(connections.cached_paths().empty());
}

TEST(Connections, DescribeError) {
    // The engine's text is matched regardless of letter case, as "LOCK" and "CHECKSUM" show.
    // Damage and unknown errors quote the engine's words, while permission and lock errors replace
    // them. Text that matches no pattern falls back to "Failed to open".
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"IO Error: Permission Denied", "Permission denied: cannot open /d/x.duckdb"},
        {"IO Error: Could not set lock on file",
         "/d/x.duckdb is open in another program (close other copies of the "
         "app or the DuckDB CLI)"},
        {"Conflicting LOCK is held",
         "/d/x.duckdb is open in another program (close other copies of the app or the "
         "DuckDB CLI)"},
        {"Block CHECKSUM mismatch",
         "/d/x.duckdb is corrupt or is not a DuckDB database (Block CHECKSUM mismatch)"},
        {"Could not read enough bytes from file",
         "/d/x.duckdb is corrupt or is not a DuckDB database (Could not read "
         "enough bytes from file)"},
        {"Out of memory", "Failed to open /d/x.duckdb: Out of memory"},
    };
    for (const auto& [engine, message] : cases) {
        EXPECT_EQ(connections::describe_error("/d/x.duckdb", engine), message);
    }
}

} // namespace
