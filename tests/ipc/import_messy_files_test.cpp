// Files that used to import silently wrong or fail with the engine's own words, through the real
// Dispatcher: each a small fixture that shows its fault.
#include <gtest/gtest.h>

#include "store/folder.hpp"
#include "support/dispatch_harness.hpp"

namespace {

using nlohmann::ordered_json;
using testing_support::DispatchHarness;

constexpr const char* wf = R"("workspace_id":"workspace","folder_id":"sales")";

class MessyFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        auto made = h.call("create_folder", R"({"workspace_id":"workspace","name":"Sales"})");
        ASSERT_TRUE(made.ok) << made.error();
    }

    std::filesystem::path write(const std::string& name, const std::string& content) {
        const auto path = files.path() / name;
        testing_support::write_file(path, content);
        return path;
    }

    testing_support::CallReply stage(const std::filesystem::path& file) {
        return h.call("stage_import", R"({"workspace_id":"workspace","file_path":)" +
                                          ordered_json(file.string()).dump() + "}");
    }

    testing_support::CallReply import(const std::filesystem::path& file) {
        return h.call("import_file_to_folder",
                      "{" + std::string(wf) + R"(,"file_path":)" + ordered_json(file.string()).dump() + "}");
    }

    // The column of a grid page, in the order the grid shows the rows.
    std::vector<std::string> page_column(const std::string& table, const std::string& column) {
        auto page = h.call("execute_query", "{" + std::string(wf) + R"(,"table":")" + table +
                                                R"(","query_model":{"offset":0,"limit":100}})");
        EXPECT_TRUE(page.ok) << page.error();
        std::vector<std::string> out;
        if (!page.ok) {
            return out;
        }
        const auto& columns = page.value["columns"];
        std::size_t at = 0;
        while (at < columns.size() && columns[at] != column) {
            ++at;
        }
        for (const auto& row : page.value["rows"]) {
            out.push_back(row[at].is_null() ? "NULL" : row[at].get<std::string>());
        }
        return out;
    }

    DispatchHarness h;
    testing_support::TempDir files;
};

// A date with a time is not a time, and an identifier longer than a double holds stays text; a
// value that is nothing but a time still is one.
TEST_F(MessyFiles, StampsAreNotTimesAndLongIdentifiersStayText) {
    const auto csv = write("ids.csv", "at,clock,account,small\n"
                                      "31/12/24 10:00,10:00,12345678901234567891,12\n"
                                      "31-12-24 10:00,11:30:15,12345678901234567892,13\n"
                                      "1/2/3 4:05,4:05,98765432109876543210,14\n");
    auto staged = stage(csv);
    ASSERT_TRUE(staged.ok) << staged.error();
    std::vector<std::string> kinds;
    for (const auto& c : staged.value["columns"]) {
        kinds.push_back(c["suggested_kind"]);
    }
    EXPECT_EQ(kinds, (std::vector<std::string>{"text", "time", "text", "integer"}));

    auto imported = import(csv);
    ASSERT_TRUE(imported.ok) << imported.error();
    EXPECT_EQ(
        page_column("ids", "account"),
        (std::vector<std::string>{"12345678901234567891", "12345678901234567892", "98765432109876543210"}));
    EXPECT_EQ(page_column("ids", "at"),
              (std::vector<std::string>{"31/12/24 10:00", "31-12-24 10:00", "1/2/3 4:05"}));
    EXPECT_EQ(page_column("ids", "clock"), (std::vector<std::string>{"10:00:00", "11:30:15", "04:05:00"}));
}

// A column called rowid would hide the engine's row number, by which the rows are stored, paged and
// numbered; it is renamed on the way in and the records keep the order they came in.
TEST_F(MessyFiles, AColumnNamedRowidNeverReordersRecords) {
    auto rows = h.call(
        "create_table_from_rows",
        "{" + std::string(wf) +
            R"(,"table_name":"Keyed","columns":[["rowid","text"],["ROWID_2","integer"]],)"
            R"("rows":[{"rowid":"c","ROWID_2":1},{"rowid":"a","ROWID_2":2},{"rowid":"b","ROWID_2":3}]})");
    ASSERT_TRUE(rows.ok) << rows.error();
    EXPECT_EQ(rows.value["columns"].dump(),
              R"([{"name":"rowid_3","sql_type":"VARCHAR"},{"name":"ROWID_2","sql_type":"BIGINT"}])");
    EXPECT_EQ(page_column("Keyed", "rowid_3"), (std::vector<std::string>{"c", "a", "b"}));

    auto first =
        h.call("run_command", "{" + std::string(wf) + R"(,"table":"Keyed","text":"EXTRACT RECORD FIRST 1"})");
    ASSERT_TRUE(first.ok) << first.error();
    const std::string result = first.value["outcome"]["table"];
    EXPECT_EQ(page_column(result, "rowid_3"), std::vector<std::string>{"c"});

    // A staged file with such a header previews and commits in file order too.
    const auto csv = write("keyed.csv", "rowid,n\nc,1\na,2\nb,3\n");
    auto staged = stage(csv);
    ASSERT_TRUE(staged.ok) << staged.error();
    auto preview = h.call("preview_import", R"({"workspace_id":"workspace","staging_id":)" +
                                                staged.value["staging_id"].dump() + "}");
    ASSERT_TRUE(preview.ok) << preview.error();
    EXPECT_EQ(preview.value["rows"].dump(), R"([["c","1"],["a","2"],["b","3"]])");
    EXPECT_EQ(staged.value["columns"][0]["samples"].dump(), R"(["c","a","b"])");
    auto imported = import(csv);
    ASSERT_TRUE(imported.ok) << imported.error();
    const std::string table = imported.value["table"];
    EXPECT_EQ(page_column(table, "rowid_2"), (std::vector<std::string>{"c", "a", "b"}));

    auto renamed = h.call("rename_column", "{" + std::string(wf) + R"(,"table":")" + table +
                                               R"(","column":"n","new_name":"RowId"})");
    EXPECT_EQ(renamed.error(), "'RowId' is reserved for the record number; choose another column name");
}

TEST_F(MessyFiles, FilesTheReaderCannotTakeAreRefusedInTheirOwnTerms) {
    struct Case {
        std::string name, content, message;
    };
    const std::vector<Case> cases = {
        {"empty.csv", "", "CSV import failed: the file is empty"},
        {"blank.csv", "\xEF\xBB\xBF\r\n  \n\n", "CSV import failed: the file is empty"},
        {"long.csv", "a,b\n1," + std::string(2'500'000, 'x') + "\n2,y\n",
         "CSV import failed: a line of the file holds 2.5 MB, more than the 2.0 MB one line may hold; split "
         "the long values or import the file as a workbook"},
    };
    for (const auto& c : cases) {
        const auto path = write(c.name, c.content);
        EXPECT_EQ(stage(path).error(), c.message) << c.name;
        EXPECT_EQ(import(path).error(), c.message) << c.name;
    }
    // Nothing was left staged or created.
    auto tables = h.call("list_tables", "{" + std::string(wf) + "}");
    ASSERT_TRUE(tables.ok) << tables.error();
    EXPECT_EQ(tables.value.dump(), "[]");
    // A header without rows is a table without rows, not an empty file.
    auto header_only = import(write("header.csv", "a,b\n"));
    ASSERT_TRUE(header_only.ok) << header_only.error();
    EXPECT_EQ(header_only.value["row_count"], 0);
}

} // namespace
