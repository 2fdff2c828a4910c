#pragma once
// A fixture for commands run through "run_command": a folder of the harness's workspace whose
// tables the test creates with SQL, and a default table the commands run on.
#include <gtest/gtest.h>

#include <string>

#include "store/folder.hpp"
#include "support/dispatch_harness.hpp"

namespace testing_support {

struct FolderCommands : ::testing::Test {
    FolderCommands(std::string name, std::string id, std::string table)
        : folder_name(std::move(name)), folder_id(std::move(id)), default_table(std::move(table)) {}

    void SetUp() override {
        const nlohmann::ordered_json args = {{"workspace_id", "workspace"}, {"name", folder_name}};
        ASSERT_TRUE(h.call("create_folder", args.dump()).ok);
    }

    void sql(const std::string& text) {
        auto path = folder::existing_db_path(h.state()->store, "workspace", folder_id);
        ASSERT_TRUE(path);
        auto conn = h.state()->connections->open(*path, false);
        ASSERT_TRUE(conn) << conn.error().message;
        auto done = conn->execute(text);
        ASSERT_TRUE(done) << done.error().message;
    }

    CallReply run(const std::string& text) { return run(text, default_table); }

    CallReply run(const std::string& text, const std::string& table) {
        const nlohmann::ordered_json args = {
            {"workspace_id", "workspace"}, {"folder_id", folder_id}, {"table", table}, {"text", text}};
        return h.call("run_command", args.dump());
    }

    // The result's column names joined with "|".
    static std::string column_names(const nlohmann::ordered_json& outcome) {
        std::string out;
        for (const auto& column : outcome["meta"]["columns"]) {
            out += (out.empty() ? "" : "|") + column["name"].get<std::string>();
        }
        return out;
    }

    DispatchHarness h;
    std::string folder_name;
    std::string folder_id;
    std::string default_table;
};

} // namespace testing_support
