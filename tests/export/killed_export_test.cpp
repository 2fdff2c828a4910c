// A process killed while it writes an export leaves the export's temporary file beside the target;
// the data folder records it, and the next start removes it.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>

#include "db/database.hpp"
#include "support/ipc_process.hpp"
#include "support/temp_dir.hpp"

namespace {

using testing_support::IpcProcess;
using testing_support::TempDir;
namespace fs = std::filesystem;

std::vector<std::string> entries(const fs::path& folder) {
    std::vector<std::string> out;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        out.push_back(it->path().filename().string());
    }
    std::sort(out.begin(), out.end());
    return out;
}

TEST(KilledExport, TheNextStartRemovesTheTemporaryFileItLeft) {
    TempDir dir;
    const fs::path data = dir.path() / "com.quarnglobal.desktop";
    {
        IpcProcess ipc(dir.path());
        ASSERT_TRUE(ipc.call("create_folder", {{"workspace_id", "workspace"}, {"name", "Sales"}}).ok);
        ASSERT_EQ(ipc.finish(), 0);
    }
    {
        auto database =
            db::Database::open((data / "workspaces" / "workspace" / "databases" / "sales.duckdb").string());
        ASSERT_TRUE(database) << database.error().message;
        auto conn = (*database)->connect();
        ASSERT_TRUE(conn);
        ASSERT_TRUE(
            conn->execute("CREATE TABLE big AS SELECT range AS n, 'row ' || range AS s FROM range(3000000)"));
    }
    const fs::path out = dir.path() / "out";
    fs::create_directories(out);
    // A file the user keeps beside the target, named like a temporary of another process: no record
    // names it, so it stays.
    std::ofstream(out / ".notes.xlsx.1-1734264000123-1.tmp") << "the user's";

    IpcProcess killed(dir.path());
    killed.send("export_table", {{"workspace_id", "workspace"},
                                 {"folder_id", "sales"},
                                 {"table", "big"},
                                 {"request", {{"path", (out / "big.csv").string()}, {"format", "csv"}}}});
    // Killed as soon as the temporary file is there.
    const auto writing = [&] { return entries(out).size() == 2; };
    for (int i = 0; i < 30000 && !writing(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(writing());
    ::kill(killed.pid(), SIGKILL);
    EXPECT_NE(killed.finish(), 0);
    const auto left = entries(out);
    ASSERT_EQ(left.size(), 2u) << "the killed export left no temporary file";
    EXPECT_TRUE(left[0].starts_with(".big.csv.")) << left[0];

    IpcProcess next(dir.path());
    ASSERT_TRUE(next.call("list_workspaces").ok);
    EXPECT_EQ(entries(out), std::vector<std::string>{".notes.xlsx.1-1734264000123-1.tmp"});
    EXPECT_EQ(entries(data / ".export-temporaries"), std::vector<std::string>{});
    EXPECT_EQ(next.finish(), 0);
}

} // namespace
