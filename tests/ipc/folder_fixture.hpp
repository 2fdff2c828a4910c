#pragma once
// The command layer on a fresh data folder with one folder "Sales" of the default workspace, and a
// connection of the test's own to that folder's database for setting up tables.
#include <gtest/gtest.h>

#include <string>

#include "db/database.hpp"
#include "store/folder.hpp"
#include "support/dispatch_harness.hpp"

namespace export_test {

class FolderCommands : public ::testing::Test {
  protected:
    void SetUp() override {
        auto made = h.call("create_folder", R"({"workspace_id":"workspace","name":"Sales"})");
        ASSERT_TRUE(made.ok) << made.error();
        auto path = folder::existing_db_path(h.state()->store, "workspace", "sales");
        ASSERT_TRUE(path.has_value()) << path.error().message;
        db_path = *path;
        auto opened = h.state()->connections->open(db_path, false);
        ASSERT_TRUE(opened.has_value()) << opened.error().message;
        conn = *opened;
    }
    void sql(const std::string& text) {
        auto r = conn.execute(text);
        ASSERT_TRUE(r.has_value()) << text << ": " << r.error().message;
    }
    // The arguments of a command on `table` of the folder, with more members appended.
    static std::string args(const std::string& table, const std::string& more = "") {
        nlohmann::json t = table;
        return R"({"workspace_id":"workspace","folder_id":"sales","table":)" + t.dump() +
               (more.empty() ? "" : "," + more) + "}";
    }

    testing_support::DispatchHarness h;
    std::filesystem::path db_path;
    db::Connection conn;
};

} // namespace export_test
