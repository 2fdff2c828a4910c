#include <gtest/gtest.h>

#include <signal.h>

#include <fstream>
#include <set>

#include "support/ipc_process.hpp"
#include "support/temp_dir.hpp"

namespace {

using testing_support::IpcProcess;
using testing_support::TempDir;
namespace fs = std::filesystem;

TEST(TessraIpc, FirstLaunchCreatesTheDefaultWorkspaceUnderXdgDataHome) {
    TempDir dir;
    IpcProcess ipc(dir.path());
    auto r = ipc.call("list_workspaces");
    ASSERT_TRUE(r.ok) << r.error();
    ASSERT_EQ(r.value.size(), 1u);
    EXPECT_EQ(r.value[0]["name"], "Workspace");
    EXPECT_TRUE(fs::is_directory(dir.path() / "com.quarnglobal.desktop" / "workspaces" / "workspace"));
    // The reply line is the protocol's, keys in order.
    EXPECT_TRUE(r.line.starts_with(R"({"id":1,"ok":true,"value":[{"id":"workspace","name":"Workspace",)"))
        << r.line;
    EXPECT_EQ(ipc.finish(), 0);
}

TEST(TessraIpc, AnyExistingWorkspaceKeepsTheDefaultAway) {
    TempDir dir;
    {
        IpcProcess ipc(dir.path());
        ASSERT_TRUE(ipc.call("create_workspace", {{"name", "Audit"}}).ok);
        ASSERT_TRUE(ipc.call("delete_workspace", {{"id", "workspace"}}).ok);
        EXPECT_EQ(ipc.finish(), 0);
    }
    {
        IpcProcess ipc(dir.path());
        auto r = ipc.call("list_workspaces");
        ASSERT_EQ(r.value.size(), 1u);
        EXPECT_EQ(r.value[0]["id"], "audit");
        ASSERT_TRUE(ipc.call("delete_workspace", {{"id", "audit"}}).ok);
        EXPECT_EQ(ipc.finish(), 0);
    }
    IpcProcess ipc(dir.path()); // the only workspace went: a new default appears
    auto r = ipc.call("list_workspaces");
    ASSERT_EQ(r.value.size(), 1u);
    EXPECT_EQ(r.value[0]["id"], "workspace");
}

TEST(TessraIpc, SetupFailureStopsWithTheMessageAndAFailureStatus) {
    TempDir dir;
    fs::create_directories(dir.path() / "com.quarnglobal.desktop");
    std::ofstream(dir.path() / "com.quarnglobal.desktop" / "workspaces") << "a file in the way";
    IpcProcess ipc(dir.path());
    ipc.send("list_workspaces");
    EXPECT_NE(ipc.finish(), 0);
    const std::string err = ipc.error_output();
    EXPECT_TRUE(err.starts_with("Failed to setup app: Cannot create workspaces folder ")) << err;
    EXPECT_TRUE(ipc.lines().empty()); // no command was handled
}

TEST(TessraIpc, ConcurrentRequestsAllAnswerAndEndOfInputWaitsForThem) {
    TempDir dir;
    IpcProcess ipc(dir.path());
    std::vector<std::uint64_t> ids;
    for (int i = 0; i < 8; ++i) {
        ids.push_back(ipc.send("create_folder",
                               {{"workspace_id", "workspace"}, {"name", "Folder " + std::to_string(i)}}));
    }
    ids.push_back(ipc.send("get_workspace", {{"workspace_id", "workspace"}}));
    // Input ends at once; every reply must still come before the driver exits.
    EXPECT_EQ(ipc.finish(), 0);
    std::set<std::string> folder_ids;
    for (std::size_t i = 0; i < 8; ++i) {
        auto r = ipc.wait(ids[i]);
        ASSERT_TRUE(r.ok) << r.error();
        folder_ids.insert(r.value["id"].get<std::string>());
    }
    EXPECT_EQ(folder_ids.size(), 8u);
    auto bad = ipc.wait(ids[8]);
    EXPECT_FALSE(bad.ok);
    EXPECT_EQ(bad.value,
              "invalid args `id` for command `get_workspace`: command get_workspace missing required key id");
}

TEST(TessraIpc, MalformedLinesAreAnsweredAndTheDriverGoesOn) {
    TempDir dir;
    IpcProcess ipc(dir.path());
    ipc.send_line("this is not json");
    ipc.send_line(R"({"id":99,"args":{}})");
    auto r = ipc.call("no_such_command");
    EXPECT_EQ(r.value, "Command no_such_command not found");
    EXPECT_EQ(ipc.finish(), 0);
    const auto lines = ipc.lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_TRUE(lines[0].starts_with(R"({"id":null,"ok":false,"error":)")) << lines[0];
    EXPECT_TRUE(lines[1].starts_with(R"({"id":99,"ok":false,"error":)")) << lines[1];
}

} // namespace

namespace {

// Two copies on one data folder would write the same manifests behind each other's backs: the
// second copy, driver or window, ends at once with a message and touches nothing.
TEST(TessraIpc, ASecondCopyOnOneDataFolderEndsWithAMessage) {
    TempDir dir;
    IpcProcess first(dir.path());
    ASSERT_TRUE(first.call("create_folder", {{"workspace_id", "workspace"}, {"name", "Sales"}}).ok);
    const std::string busy = "Tessra Analytics is already running on the data folder " +
                             (dir.path() / "com.quarnglobal.desktop").string() + " (process ";

    IpcProcess second(dir.path());
    second.send("create_folder", {{"workspace_id", "workspace"}, {"name", "Costs"}});
    EXPECT_EQ(second.finish(), 1);
    EXPECT_TRUE(second.error_output().starts_with(busy)) << second.error_output();
    EXPECT_TRUE(second.error_output().ends_with("); close that copy first\n")) << second.error_output();
    EXPECT_TRUE(second.lines().empty());

    // A window has no window of a driver to bring to the front, so it gives up with the same words.
    const fs::path desktop = fs::path(TESSRA_IPC_BIN).parent_path() / "quarn-desktop";
    if (fs::exists(desktop)) {
        IpcProcess window(dir.path(), {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}}, desktop.string());
        EXPECT_EQ(window.finish(), 1);
        EXPECT_TRUE(window.error_output().starts_with(busy)) << window.error_output();
    }

    auto listed = first.call("list_folders", {{"workspace_id", "workspace"}});
    ASSERT_TRUE(listed.ok) << listed.error();
    ASSERT_EQ(listed.value.size(), 1u);

    // The lock ends with its process, even one killed outright: the folder is free again.
    ::kill(first.pid(), SIGKILL);
    EXPECT_NE(first.finish(), 0);
    IpcProcess third(dir.path());
    auto again = third.call("list_folders", {{"workspace_id", "workspace"}});
    ASSERT_TRUE(again.ok) << again.error();
    ASSERT_EQ(again.value.size(), 1u);
    EXPECT_EQ(again.value[0]["name"], "Sales");
    EXPECT_EQ(third.finish(), 0);
}

} // namespace

namespace {

nlohmann::ordered_json books(nlohmann::ordered_json more = nlohmann::ordered_json::object()) {
    more["workspace_id"] = "workspace";
    more["folder_id"] = "books";
    return more;
}

// A session result of an earlier launch is gone for every reader, not only once a command-language
// call has started the folder's session, and its name is not given to another result.
TEST(TessraIpc, ResultsOfAnEarlierLaunchAreGoneBeforeAnythingReadsThem) {
    TempDir dir;
    {
        IpcProcess ipc(dir.path());
        ASSERT_TRUE(ipc.call("create_folder", {{"workspace_id", "workspace"}, {"name", "Books"}}).ok);
        auto made =
            ipc.call("create_table_from_rows", books({{"table_name", "Ledger"},
                                                      {"columns", {{{"name", "n"}, {"kind", "integer"}}}},
                                                      {"rows", {{{"n", 1}}, {{"n", 2}}, {{"n", 3}}}}}));
        ASSERT_TRUE(made.ok) << made.error();
        auto sorted = ipc.call("run_command", books({{"table", "Ledger"}, {"text", "SORT ON n D"}}));
        ASSERT_TRUE(sorted.ok) << sorted.error();
        ASSERT_EQ(sorted.value["outcome"]["table"], "_results.r_1");
        ASSERT_EQ(ipc.finish(), 0);
    }
    IpcProcess ipc(dir.path());
    const auto gone = "Result 'r_1' is no longer available (results are cleared when the app restarts)";
    auto page = ipc.call("execute_query",
                         books({{"table", "_results.r_1"}, {"query_model", {{"offset", 0}, {"limit", 10}}}}));
    EXPECT_EQ(page.error(), gone) << page.line;
    auto meta = ipc.call("table_meta", books({{"table", "_results.r_1"}}));
    EXPECT_EQ(meta.error(), gone) << meta.line;
    // The kept history still names r_1, so the next result takes a name the history never showed.
    auto history = ipc.call("command_history", books());
    ASSERT_TRUE(history.ok) << history.error();
    ASSERT_EQ(history.value.size(), 1u);
    EXPECT_EQ(history.value[0]["output"], "_results.r_1");
    auto again = ipc.call("run_command", books({{"table", "Ledger"}, {"text", "SORT ON n"}}));
    ASSERT_TRUE(again.ok) << again.error();
    EXPECT_EQ(again.value["outcome"]["table"], "_results.r_2");
    EXPECT_EQ(ipc.finish(), 0);
}

} // namespace
