/*
 * Checks that the memory and temp-disk limits chosen for a database reach the engine and hold
 * there. The first test opens one database file several times under different environment
 * variables and compares what the engine reports. The second sets tight limits, drives a sort past
 * them through the dispatcher and then runs a further command. The variables belong to the whole
 * process, so they have to be set before the database they should affect is opened, and scoped so
 * that no later case inherits them.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "db/database.hpp"
#include "store/folder.hpp"
#include "support/dispatch_harness.hpp"
#include "support/temp_dir.hpp"

namespace {

using nlohmann::ordered_json;

// Sets an environment variable for one scope.
struct ScopedEnv {
    // The 1 overwrites a value already present. The destructor removes the variable instead of
    // putting a former value back, so after the scope the limits come from the machine again.
    ScopedEnv(const char* name, const char* value) : name(name) { ::setenv(name, value, 1); }
    ~ScopedEnv() { ::unsetenv(name); }
    const char* name;
};

// A failed query returns its error text in place of the value, so the failing comparison prints
// the reason.
std::string setting(db::Connection& conn, const std::string& name) {
    auto rows = conn.query("SELECT current_setting('" + name + "')");
    return rows ? rows->text(0, 0).value_or("") : rows.error().message;
}

TEST(EngineLimits, EveryDatabaseGetsAMemoryLimitAndATempCap) {
    testing_support::TempDir dir;
    const auto open = [&] {
        auto database = db::Database::open((dir.path() / "limits.duckdb").string());
        EXPECT_TRUE(database) << database.error().message;
        return *(*database)->connect();
    };
    {
        // From the machine: half its memory, never the engine's own 80 %; a cap instead of 90 % of the disk.
        const db::ResourceLimits chosen = db::resource_limits(dir.path().string());
        EXPECT_TRUE(chosen.memory.ends_with("GiB")) << chosen.memory;
        auto conn = open();
        EXPECT_NE(setting(conn, "max_temp_directory_size"), "90% of available disk space");
    }
    // MB is decimal while the engine reports binary units: 64MB is 64,000,000 bytes, which divided
    // by 1,048,576 gives 61.0 MiB, and 32MB gives 30.5 MiB. GiB is binary already, so those sizes
    // come back unchanged.
    struct Case {
        const char* memory;
        const char* temp;
        const char* memory_seen; // the engine's rendering
        const char* temp_seen;
    } cases[] = {
        {"64MB", "32MB", "61.0 MiB", "30.5 MiB"},
        {"1GiB", "2GiB", "1.0 GiB", "2.0 GiB"},
    };
    for (const auto& c : cases) {
        ScopedEnv memory("QUARN_MEMORY_LIMIT", c.memory);
        ScopedEnv temp("QUARN_TEMP_LIMIT", c.temp);
        auto conn = open();
        EXPECT_EQ(setting(conn, "memory_limit"), c.memory_seen) << c.memory;
        EXPECT_EQ(setting(conn, "max_temp_directory_size"), c.temp_seen) << c.temp;
    }
    // A value that is no size falls back to the machine's choice rather than reaching the engine.
    ScopedEnv odd("QUARN_MEMORY_LIMIT", "64MB'; SET threads=1; --");
    EXPECT_TRUE(db::resource_limits(dir.path().string()).memory.ends_with("GiB"));
}

// A statement past the limits fails with the engine's own message; the application keeps answering.
TEST(EngineLimits, AStatementPastTheLimitsFailsAndTheNextRuns) {
    ScopedEnv memory("QUARN_MEMORY_LIMIT", "48MB");
    ScopedEnv temp("QUARN_TEMP_LIMIT", "8MB");
    testing_support::DispatchHarness h;
    ASSERT_TRUE(h.call("create_folder", R"({"workspace_id":"workspace","name":"Big"})").ok);
    {
        auto conn = h.state()->connections->open(
            *folder::existing_db_path(h.state()->store, "workspace", "big"), false);
        ASSERT_TRUE(conn) << conn.error().message;
        // Each memo is a 32-character hash repeated four times, 128 characters in all. 600,000 of
        // them make about 77 MB, more than the 48 MB of memory and 8 MB of temp space together, so
        // a full sort cannot fit.
        auto made =
            conn->execute("CREATE TABLE wide AS SELECT range AS id, repeat(md5(CAST(range AS VARCHAR)), 4) "
                          "AS memo FROM range(600000)");
        ASSERT_TRUE(made) << made.error().message;
    }
    const auto run = [&](const std::string& text) {
        return h.call("run_command", ordered_json{{"workspace_id", "workspace"},
                                                  {"folder_id", "big"},
                                                  {"table", "wide"},
                                                  {"text", text}}
                                         .dump());
    };
    const auto sorted = run("SORT ON memo D");
    ASSERT_FALSE(sorted.ok);
    const std::string message = sorted.value["message"];
    EXPECT_TRUE(message.starts_with("Command failed: Out of Memory Error")) << message;
    // Counting does not have to hold the memo text, so it fits within the limits that the sort
    // broke.
    const auto counted = run("COUNT");
    ASSERT_TRUE(counted.ok) << counted.error();
    EXPECT_EQ(counted.value["outcome"]["items"][0]["value"], "600000");
}

} // namespace
