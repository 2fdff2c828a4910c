#pragma once
// A folder "audit" in the default workspace, driven through the real Dispatcher, with helpers for
// making tables from rows and asking for grid pages.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "store/folder.hpp"
#include "support/dispatch_harness.hpp"

namespace grid_testing {

using Json = nlohmann::ordered_json;

class GridCommands : public ::testing::Test {
  protected:
    void SetUp() override {
        auto made = h.call("create_folder", R"({"workspace_id":"workspace","name":"Audit"})");
        ASSERT_TRUE(made.ok) << made.error();
    }

    // Arguments naming the folder, with `more` added.
    static Json args(Json more = Json::object()) {
        Json out{{"workspace_id", "workspace"}, {"folder_id", "audit"}};
        for (auto& [key, value] : more.items()) {
            out[key] = value;
        }
        return out;
    }

    testing_support::CallReply call(const std::string& command, const Json& more) {
        return h.call(command, args(more).dump());
    }

    // rows: objects by column name.
    void make_table(const std::string& name, const std::vector<std::pair<std::string, std::string>>& columns,
                    const Json& rows) {
        Json specs = Json::array();
        for (const auto& [column, kind] : columns) {
            specs.push_back({{"name", column}, {"kind", kind}});
        }
        auto made =
            call("create_table_from_rows", {{"table_name", name}, {"columns", specs}, {"rows", rows}});
        ASSERT_TRUE(made.ok) << made.error();
    }

    testing_support::CallReply query(const std::string& table, const Json& model) {
        return call("execute_query", {{"table", table}, {"query_model", model}});
    }

    std::vector<std::uint64_t> records(const std::string& table, const Json& model) {
        auto page = query(table, model);
        EXPECT_TRUE(page.ok) << page.error() << " for " << model.dump();
        if (!page.ok) {
            return {};
        }
        EXPECT_EQ(page.value["total_count"], page.value["record_numbers"].size()) << model.dump();
        return page.value["record_numbers"].get<std::vector<std::uint64_t>>();
    }

    // A connection of the test's own to the folder database, for changes the commands never make.
    db::Connection direct() {
        auto path = folder::existing_db_path(h.state()->store, "workspace", "audit");
        EXPECT_TRUE(path.has_value());
        auto conn = h.state()->connections->open(*path, false);
        EXPECT_TRUE(conn.has_value());
        return *conn;
    }

    testing_support::DispatchHarness h;
};

// JSON written out, where brace lists would be ambiguous between arrays and objects.
inline Json J(const char* text) { return Json::parse(text); }

inline Json leaf(const std::string& column, const std::string& op, Json value = nullptr) {
    Json out{{"column", column}, {"operator", op}};
    if (!value.is_null()) {
        out["value"] = value;
    }
    return out;
}

inline Json leaf_values(const std::string& column, const std::string& op, Json values) {
    return Json{{"column", column}, {"operator", op}, {"values", values}};
}

inline Json where(Json condition) {
    return Json{{"filter_group", {{"logic", "and"}, {"conditions", Json::array({condition})}}}};
}

} // namespace grid_testing
