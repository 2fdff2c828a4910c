// Data that must survive concurrency: parallel creates on one folder, and the catalogue while
// tables are renamed beside a listing.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <set>
#include <thread>
#include <vector>

#include "support/dispatch_harness.hpp"

namespace {

using testing_support::CallReply;
using testing_support::DispatchHarness;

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

} // namespace
