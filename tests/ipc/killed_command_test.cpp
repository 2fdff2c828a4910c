// A process killed while a command writes a new table: after the restart the table is listed with
// the catalogue row that names its command, or it does not exist. It is never a table whose source
// and command are lost.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "support/ipc_process.hpp"
#include "support/temp_dir.hpp"

namespace {

using testing_support::IpcProcess;
using testing_support::TempDir;
namespace fs = std::filesystem;

// Set for the process under test: it stops where a table is written and its catalogue row is not,
// and makes the file it names to say that it is there.
constexpr const char* halt_variable = "TESSRA_TEST_HALT_BEFORE_CATALOGUE_ROW";

nlohmann::ordered_json books(nlohmann::ordered_json more = nlohmann::ordered_json::object()) {
    more["workspace_id"] = "workspace";
    more["folder_id"] = "books";
    return more;
}

struct KilledCase {
    const char* text;
    const char* table;
};

TEST(KilledCommand, ANewTableHasItsCatalogueRowOrDoesNotExist) {
    const KilledCase cases[] = {
        {"SORT ON n D TO Sorted", "Sorted"},
        {"SUMMARIZE ON g SUBTOTAL n TO Sums", "Sums"},
        {"EXTRACT FIELDS n IF n > 1 TO Picked", "Picked"},
    };
    TempDir dir;
    {
        IpcProcess ipc(dir.path());
        ASSERT_TRUE(ipc.call("create_folder", {{"workspace_id", "workspace"}, {"name", "Books"}}).ok);
        auto made = ipc.call(
            "create_table_from_rows",
            books({{"table_name", "Ledger"},
                   {"columns", {{{"name", "n"}, {"kind", "integer"}}, {{"name", "g"}, {"kind", "text"}}}},
                   {"rows", {{{"n", 1}, {"g", "a"}}, {{"n", 2}, {"g", "a"}}, {{"n", 3}, {"g", "b"}}}}}));
        ASSERT_TRUE(made.ok) << made.error();
        ASSERT_EQ(ipc.finish(), 0);
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const fs::path halted = dir.path() / (std::string(c.table) + ".halted");
        {
            IpcProcess killed(dir.path(), {{halt_variable, halted.string()}});
            killed.send("run_command", books({{"table", "Ledger"}, {"text", c.text}}));
            for (int i = 0; i < 30000 && !fs::exists(halted); ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            ASSERT_TRUE(fs::exists(halted)) << "the run never reached its catalogue row";
            ::kill(killed.pid(), SIGKILL);
            EXPECT_NE(killed.finish(), 0);
        }
        IpcProcess next(dir.path());
        auto listed = next.call("list_table_infos", books());
        ASSERT_TRUE(listed.ok) << listed.error();
        bool kept = false;
        for (const auto& table : listed.value) {
            if (table["name"] == c.table) {
                kept = true;
                EXPECT_EQ(table["source"]["kind"], "command") << table.dump();
                EXPECT_EQ(table["source"]["command"], c.text) << table.dump();
            }
        }
        if (kept) {
            continue;
        }
        // Nothing of the killed run is left in the way: the same command runs again and records its
        // row.
        auto again = next.call("run_command", books({{"table", "Ledger"}, {"text", c.text}}));
        ASSERT_TRUE(again.ok) << again.error();
        auto info = next.call("table_info", books({{"table", c.table}}));
        ASSERT_TRUE(info.ok) << info.error();
        EXPECT_EQ(info.value["source"]["kind"], "command");
        EXPECT_EQ(info.value["source"]["table"], "Ledger");
        EXPECT_EQ(info.value["source"]["command"], c.text);
        EXPECT_EQ(next.finish(), 0);
    }
}

// A session result saved as a table is kept with its row naming the command that made it, or not at
// all.
TEST(KilledCommand, ASavedResultHasItsCatalogueRowOrDoesNotExist) {
    TempDir dir;
    {
        IpcProcess ipc(dir.path());
        ASSERT_TRUE(ipc.call("create_folder", {{"workspace_id", "workspace"}, {"name", "Books"}}).ok);
        auto made =
            ipc.call("create_table_from_rows", books({{"table_name", "Ledger"},
                                                      {"columns", {{{"name", "n"}, {"kind", "integer"}}}},
                                                      {"rows", {{{"n", 1}}, {{"n", 2}}}}}));
        ASSERT_TRUE(made.ok) << made.error();
        ASSERT_EQ(ipc.finish(), 0);
    }
    const fs::path halted = dir.path() / "saved.halted";
    {
        IpcProcess killed(dir.path(), {{halt_variable, halted.string()}});
        auto sorted = killed.call("run_command", books({{"table", "Ledger"}, {"text", "SORT ON n D"}}));
        ASSERT_TRUE(sorted.ok) << sorted.error();
        killed.send("save_result", books({{"result", sorted.value["outcome"]["table"]}, {"name", "Saved"}}));
        for (int i = 0; i < 30000 && !fs::exists(halted); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_TRUE(fs::exists(halted)) << "the save never reached its catalogue row";
        ::kill(killed.pid(), SIGKILL);
        EXPECT_NE(killed.finish(), 0);
    }
    IpcProcess next(dir.path());
    auto listed = next.call("list_table_infos", books());
    ASSERT_TRUE(listed.ok) << listed.error();
    for (const auto& table : listed.value) {
        if (table["name"] == "Saved") {
            EXPECT_EQ(table["source"]["kind"], "result") << table.dump();
            EXPECT_EQ(table["source"]["command"], "SORT ON n D") << table.dump();
        }
    }
    EXPECT_EQ(next.finish(), 0);
}

} // namespace
