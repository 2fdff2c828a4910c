// Workbooks written by a real office suite. tests/fixtures/office/payments.csv was opened in
// LibreOffice Calc 7.4 and saved as xlsx, xls and ods, once as it is and once with the document's
// dates counted from 1904 (the payments_1904 files):
//     soffice --headless --infilter="CSV:44,34,76,1,,1033" --convert-to fods payments.csv
//     (the 1904 copy: <table:null-date table:date-value="1904-01-01"/> in its calculation settings)
//     soffice --headless --convert-to xlsx|xls|ods payments.fods
// Each sheet starts with a title row; its dates reach back before 1900 (written as serials below
// zero), and one column holds times of day.
#include <gtest/gtest.h>

#include "support/dispatch_harness.hpp"

namespace {

using nlohmann::ordered_json;
using testing_support::DispatchHarness;

constexpr const char* wf = R"("workspace_id":"workspace","folder_id":"sales")";

const std::filesystem::path kOffice = std::filesystem::path(TESSRA_FIXTURES) / "office";

TEST(OfficeFiles, TitleRowsTimesAndEarlyDatesReadAsTheyAre) {
    DispatchHarness h;
    ASSERT_TRUE(h.call("create_folder", R"({"workspace_id":"workspace","name":"Sales"})").ok);
    const std::vector<std::vector<std::string>> expected = {
        {"Café Müller", "1850-06-01", "08:30:00", "14.23", "pré-1900"},
        {"Łódź Trading", "2024-03-15", "17:05:30", "1234.5", "Ærø"},
        {"São Paulo Ltda", "1900-03-01", "00:00:00", "0.5", "noon"},
        {"Niño & Co", "1776-07-04", "23:59:59", "-7.0", "end"},
    };
    int n = 0;
    for (const char* file : {"payments.xlsx", "payments.xls", "payments.ods", "payments_1904.xlsx",
                             "payments_1904.xls", "payments_1904.ods"}) {
        SCOPED_TRACE(file);
        auto staged = h.call("stage_import", R"({"workspace_id":"workspace","file_path":)" +
                                                 ordered_json((kOffice / file).string()).dump() +
                                                 R"(,"options":{"skip_rows":1}})");
        ASSERT_TRUE(staged.ok) << staged.error();
        ordered_json columns = ordered_json::array();
        std::vector<std::string> names, kinds;
        for (const auto& c : staged.value["columns"]) {
            names.push_back(c["suggested_name"]);
            kinds.push_back(c["suggested_kind"]);
            columns.push_back({{"source", c["source"]},
                               {"name", c["suggested_name"]},
                               {"kind", c["suggested_kind"]},
                               {"format", c["suggested_format"]}});
        }
        EXPECT_EQ(names, (std::vector<std::string>{"Vendor", "Paid on", "At", "Amount", "Note"}));
        EXPECT_EQ(kinds, (std::vector<std::string>{"text", "date", "time", "number", "text"}));
        EXPECT_EQ(staged.value["read_as"]["skip_rows"], 1);

        const std::string table = "t" + std::to_string(n++);
        auto committed = h.call(
            "commit_import", "{" + std::string(wf) + R"(,"staging_id":)" + staged.value["staging_id"].dump() +
                                 R"(,"table_name":")" + table + R"(","columns":)" + columns.dump() + "}");
        ASSERT_TRUE(committed.ok) << committed.error();
        EXPECT_EQ(committed.value["blanked"].dump(), "[]");
        auto page = h.call("execute_query", "{" + std::string(wf) + R"(,"table":")" + table +
                                                R"(","query_model":{"offset":0,"limit":100}})");
        ASSERT_TRUE(page.ok) << page.error();
        std::vector<std::vector<std::string>> rows;
        for (const auto& row : page.value["rows"]) {
            std::vector<std::string> cells;
            for (const auto& cell : row) {
                cells.push_back(cell.is_string() ? cell.get<std::string>() : cell.dump());
            }
            rows.push_back(std::move(cells));
        }
        EXPECT_EQ(rows, expected);
    }
}

// Without the title row skipped, the title is the header and the real header a row of data; without
// field names in the first row, every row is data under names of their own.
TEST(OfficeFiles, SkipRowsAndHeaderChooseTheHeader) {
    DispatchHarness h;
    const std::string path = ordered_json((kOffice / "payments.xlsx").string()).dump();
    auto as_is = h.call("stage_import", R"({"workspace_id":"workspace","file_path":)" + path + "}");
    ASSERT_TRUE(as_is.ok) << as_is.error();
    EXPECT_EQ(as_is.value["columns"][0]["source"], "Vendor payments FY2024");
    EXPECT_EQ(as_is.value["row_count"], 5);

    auto no_header = h.call("stage_import", R"({"workspace_id":"workspace","file_path":)" + path +
                                                R"(,"options":{"skip_rows":2,"header":false}})");
    ASSERT_TRUE(no_header.ok) << no_header.error();
    std::vector<std::string> sources;
    for (const auto& c : no_header.value["columns"]) {
        sources.push_back(c["source"]);
    }
    EXPECT_EQ(sources, (std::vector<std::string>{"col_1", "col_2", "col_3", "col_4", "col_5"}));
    EXPECT_EQ(no_header.value["row_count"], 4);
    EXPECT_EQ(no_header.value["columns"][0]["samples"][0], "Café Müller");

    auto too_many = h.call("stage_import", R"({"workspace_id":"workspace","file_path":)" + path +
                                               R"(,"options":{"skip_rows":6}})");
    EXPECT_EQ(too_many.error(), "Sheet 'payments' holds nothing below the 6 rows skipped");
}

} // namespace
