// Data that must survive concurrency: parallel creates on one folder, and the catalogue while
// tables are renamed beside a listing.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "base/logging.hpp"
#include "store/folder.hpp"
#include "support/dispatch_harness.hpp"
#include "support/temp_dir.hpp"

namespace {

using testing_support::CallReply;
using testing_support::DispatchHarness;
using testing_support::TempDir;
namespace fs = std::filesystem;

std::string bytes_of(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_bytes(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

constexpr const char* wf = R"("workspace_id":"workspace","folder_id":"books")";

std::string args(const std::string& more = "") {
    return "{" + std::string(wf) + (more.empty() ? "" : "," + more) + "}";
}

struct FolderFixture : ::testing::Test {
    DispatchHarness h;
    void SetUp() override {
        auto made = h.call("create_folder", R"({"workspace_id":"workspace","name":"Books"})");
        ASSERT_TRUE(made.ok) << made.error();
    }
    CallReply create_rows(const std::string& name) {
        return h.call("create_table_from_rows",
                      args(R"("table_name":")" + name +
                           R"(","columns":[{"name":"n","kind":"integer"}],"rows":[{"n":1},{"n":2}])"));
    }
};

TEST_F(FolderFixture, ParallelCreatesFromRowsOnOneFolderAllSucceed) {
    constexpr int count = 8;
    std::vector<std::future<CallReply>> replies;
    for (int i = 0; i < count; ++i) {
        replies.push_back(
            std::async(std::launch::async, [this, i] { return create_rows("t" + std::to_string(i)); }));
    }
    for (auto& reply : replies) {
        const CallReply r = reply.get();
        EXPECT_TRUE(r.ok) << r.error();
    }
    auto listed = h.call("list_table_infos", args());
    ASSERT_TRUE(listed.ok) << listed.error();
    ASSERT_EQ(listed.value.size(), static_cast<std::size_t>(count));
    for (const auto& info : listed.value) {
        EXPECT_EQ(info["source"]["kind"], "rows") << info["name"];
        EXPECT_EQ(info["row_count"], 2);
    }
}

// Renames loop against listings: no listing may fail or lose a row's description and source, and
// every rename that answers ok happened while every rename that answers an error did not.
TEST_F(FolderFixture, RenamesBesideListingsLoseNothingAndNeverFailTheListing) {
    constexpr int tables = 4;
    for (int i = 0; i < tables; ++i) {
        ASSERT_TRUE(create_rows("a" + std::to_string(i)).ok);
        auto described =
            h.call("update_table", args(R"("table":"a)" + std::to_string(i) +
                                        R"(","update":{"description":"kept )" + std::to_string(i) + R"("})"));
        ASSERT_TRUE(described.ok) << described.error();
    }
    std::atomic<bool> stop{false};
    std::atomic<int> listing_failures{0};
    std::string first_failure;
    std::mutex failure_mutex;
    std::vector<std::thread> listers;
    for (int l = 0; l < 2; ++l) {
        listers.emplace_back([&] {
            while (!stop) {
                auto r = h.call("list_table_infos", args());
                if (!r.ok) {
                    ++listing_failures;
                    std::lock_guard lock(failure_mutex);
                    if (first_failure.empty()) {
                        first_failure = r.error();
                    }
                }
            }
        });
    }
    std::vector<std::thread> renamers;
    for (int i = 0; i < tables; ++i) {
        renamers.emplace_back([&, i] {
            std::string from = "a" + std::to_string(i);
            for (int round = 0; round < 8; ++round) {
                const std::string to = (from[0] == 'a' ? "b" : "a") + std::to_string(i);
                auto r = h.call("update_table",
                                args(R"("table":")" + from + R"(","update":{"name":")" + to + R"("})"));
                EXPECT_TRUE(r.ok) << from << " -> " << to << ": " << r.error();
                if (r.ok) {
                    EXPECT_EQ(r.value["name"], to);
                    from = to;
                }
            }
        });
    }
    for (auto& t : renamers) {
        t.join();
    }
    stop = true;
    for (auto& t : listers) {
        t.join();
    }
    EXPECT_EQ(listing_failures, 0) << first_failure;

    auto listed = h.call("list_table_infos", args());
    ASSERT_TRUE(listed.ok) << listed.error();
    ASSERT_EQ(listed.value.size(), static_cast<std::size_t>(tables));
    for (const auto& info : listed.value) {
        const std::string name = info["name"];
        EXPECT_EQ(info["description"], "kept " + name.substr(1)) << name;
        EXPECT_EQ(info["source"]["kind"], "rows") << name;
    }
}

// Both roads that write files (the export command and a command's TO file) refuse every way of
// reaching one of the application's own files, and leave those files as they were.
TEST_F(FolderFixture, NoExportReplacesTheApplicationsOwnFiles) {
    ASSERT_TRUE(create_rows("ledger").ok);
    ASSERT_TRUE(h.call("create_folder", R"({"workspace_id":"workspace","name":"Other"})").ok);
    const fs::path books = *folder::existing_db_path(h.state()->store, "workspace", "books");
    const fs::path databases = books.parent_path();
    const fs::path workspace = databases.parent_path();
    // Written while the folder is open, as the engine does.
    write_bytes(databases / "books.duckdb.wal", "");
    write_bytes(workspace / ".staging.duckdb", "staging");
    TempDir elsewhere; // outside the data folder, on the same file system
    fs::create_symlink(books, elsewhere.path() / "link.csv");
    fs::create_hard_link(workspace / ".manifest.json", elsewhere.path() / "hard.json");
    fs::create_directory_symlink(workspace, elsewhere.path() / "ws");

    const std::vector<fs::path> targets = {
        books,
        workspace / ".manifest.json",
        databases / "books.duckdb.wal",
        workspace / ".staging.duckdb",
        databases / "other.duckdb",
        databases / ".." / "databases" / "books.duckdb",
        elsewhere.path() / "link.csv",
        elsewhere.path() / "hard.json",
        elsewhere.path() / "ws" / ".manifest.json",
        databases / "new.duckdb",   // would be taken for a folder at the next read
        h.data_dir() / "notes.csv", // any other file of the data folder
        workspace / "notes.json",
    };
    // The engine writes the database and its write-ahead file itself; these it never touches.
    std::map<fs::path, std::string> before;
    for (const auto& kept : {workspace / ".manifest.json", workspace / ".staging.duckdb"}) {
        before[kept] = bytes_of(kept);
    }
    const std::string tail =
        "' is not a valid output file: it would replace one of the application's own files";
    for (const auto& target : targets) {
        for (const char* format : {"csv", "json", "xlsx"}) {
            nlohmann::json request = {{"path", target.string()}, {"format", format}};
            auto r = h.call("export_table", args(R"("table":"ledger","request":)" + request.dump()));
            EXPECT_FALSE(r.ok) << target << " " << format;
            EXPECT_EQ(r.error(), "Export target '" + target.string() + tail) << format;
        }
        // A TO name is a file only with a file's extension; any other names a table.
        const std::string extension = target.extension().string();
        if (extension == ".csv" || extension == ".json") {
            const std::string to = target.string();
            auto run =
                h.call("run_command", args(R"("table":"ledger","text":)" +
                                           nlohmann::json("SUMMARIZE ON n PRESORT TO '" + to + "'").dump()));
            EXPECT_FALSE(run.ok) << target;
            EXPECT_EQ(run.error(), "Export target '" + to + tail);
        }
    }
    for (const auto& [path, bytes] : before) {
        EXPECT_EQ(bytes_of(path), bytes) << path;
    }
    EXPECT_FALSE(fs::exists(databases / "new.duckdb"));
    EXPECT_TRUE(fs::is_symlink(elsewhere.path() / "link.csv"));
    auto listed = h.call("list_table_infos", args());
    ASSERT_TRUE(listed.ok) << listed.error();
    EXPECT_EQ(listed.value.size(), 1u);

    // What commands write beside the databases stays the user's, and may be written again.
    for (int round = 0; round < 2; ++round) {
        nlohmann::json request = {{"path", (databases / "report.csv").string()}, {"format", "csv"}};
        auto exported = h.call("export_table", args(R"("table":"ledger","request":)" + request.dump()));
        EXPECT_TRUE(exported.ok) << exported.error();
        auto written =
            h.call("run_command",
                   args(R"("table":"ledger","text":"SUMMARIZE ON n PRESORT TO 'report.csv' APPEND")"));
        EXPECT_TRUE(written.ok) << written.error();
    }
}

// A manifest damaged by one byte is rebuilt, but the damaged file stays beside it for recovery and
// the log says where.
TEST_F(FolderFixture, ADamagedManifestIsKeptBesideTheRebuiltOne) {
    std::vector<std::string> warnings;
    std::mutex warnings_mutex;
    logging::set_sink([&](std::string_view target, std::string_view message) {
        std::lock_guard lock(warnings_mutex);
        warnings.push_back(std::string(target) + ": " + std::string(message));
    });
    const fs::path workspace = h.data_dir() / "workspaces" / "workspace";
    std::string damaged = bytes_of(workspace / ".manifest.json");
    ASSERT_NE(damaged.find("\"Books\""), std::string::npos);
    damaged[damaged.find("\"Books\"") - 2] = '}'; // one byte
    write_bytes(workspace / ".manifest.json", damaged);

    auto listed = h.call("list_workspaces");
    logging::set_sink({});
    ASSERT_TRUE(listed.ok) << listed.error();
    EXPECT_EQ(listed.value[0]["name"], "workspace"); // healed: the name is the directory's

    std::vector<fs::path> kept;
    for (const auto& entry : fs::directory_iterator(workspace)) {
        if (entry.path().filename().string().starts_with(".manifest.json.damaged-")) {
            kept.push_back(entry.path());
        }
    }
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(bytes_of(kept[0]), damaged);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find(kept[0].string()), std::string::npos) << warnings[0];

    // The healed manifest reads back without another copy being kept.
    ASSERT_TRUE(h.call("list_workspaces").ok);
    std::size_t copies = 0;
    for (const auto& entry : fs::directory_iterator(workspace)) {
        copies += entry.path().filename().string().starts_with(".manifest.json.damaged-");
    }
    EXPECT_EQ(copies, 1u);
}

} // namespace
