// The workbook side of the import commands through the dispatcher: sheet lists, staging a sheet
// with its progress events and messages, and a cancel while a sheet is loading.
#include "workbook/workbook_support.hpp"

#include "support/dispatch_harness.hpp"

#include <thread>

namespace {

namespace fs = std::filesystem;
using testing_support::DispatchHarness;
using workbook_test::TempDir;

// Ready-made workbooks that the tests read; files a test makes up itself go to a TempDir instead.
const fs::path fixtures = fs::path(TESSRA_FIXTURES) / "workbook";

// Dumping the path as a JSON string adds the quotes and escapes any backslash or quote in it, so
// it can be pasted into the argument text.
std::string quoted(const fs::path& path) { return nlohmann::json(path.string()).dump(); }

// The sheet is pasted in as raw JSON, so a name must bring its own quotes, as in R"("Offset")",
// while null asks for the first sheet.
std::string stage_args(const fs::path& path, const std::string& sheet_json) {
    return R"({"workspace_id":"workspace","file_path":)" + quoted(path) + R"(,"sheet":)" + sheet_json + "}";
}

// A text file has no sheets, and that is a success with an empty list, whereas a file that has a
// workbook's extension but other content is an error.
TEST(WorkbookImportCommands, ListSheetsOfAWorkbookATextFileAndAnUnreadableFile) {
    DispatchHarness h;
    TempDir dir;
    const fs::path fake = dir.file("fake.xls");
    workbook_test::write_file(fake, "not a compound file");
    const fs::path csv = dir.file("plain.csv");
    workbook_test::write_file(csv, "a,b\n1,2\n");

    auto listed = h.call("list_sheets", R"({"file_path":)" + quoted(fixtures / "typed.xlsb") + "}");
    ASSERT_TRUE(listed.ok) << listed.error();
    EXPECT_EQ(listed.value.dump(), R"(["Data 1","Summary","Offset"])");

    auto none = h.call("list_sheets", R"({"file_path":)" + quoted(csv) + "}");
    ASSERT_TRUE(none.ok) << none.error();
    EXPECT_EQ(none.value.dump(), "[]");

    auto refused = h.call("list_sheets", R"({"file_path":)" + quoted(fake) + "}");
    ASSERT_FALSE(refused.ok);
    // The prefix stops at the opening bracket because the reader's own reason follows, and its
    // wording is not fixed here.
    EXPECT_TRUE(refused.error().starts_with("Could not read '" + fake.string() +
                                            "'. The file may be corrupt, password-protected, or not really "
                                            "the format its extension says ("))
        << refused.error();
}

TEST(WorkbookImportCommands, StageASheetWithItsProgressAndPreview) {
    DispatchHarness h;
    auto offset = h.call("stage_import", stage_args(fixtures / "typed.xls", R"("Offset")"));
    ASSERT_TRUE(offset.ok) << offset.error();
    EXPECT_EQ(offset.value["sheet"], "Offset");
    EXPECT_EQ(offset.value["row_count"], 2);
    EXPECT_EQ(offset.value["suggested_table"], "typed");
    EXPECT_EQ(offset.value["columns"][0]["source"], "Header C5");
    EXPECT_EQ(offset.value["columns"][1]["source"], "D5");
    std::vector<std::string> progress;
    // Read before the second stage_import below, so the list holds this sheet's events alone: a
    // two-row sheet reports once, at its end.
    for (const auto& p : h.sink().payloads("import-progress")) {
        progress.push_back(p.dump());
    }
    EXPECT_EQ(progress, std::vector<std::string>{R"({"done":2,"total":2})"});

    // Dumping the staging id passes it back in the JSON type it came in, number or string.
    auto preview = h.call("preview_import", R"({"workspace_id":"workspace","staging_id":)" +
                                                offset.value["staging_id"].dump() + "}");
    ASSERT_TRUE(preview.ok) << preview.error();
    // Blank cells come back as null rather than as empty text, and the number as the text "7".
    EXPECT_EQ(preview.value["rows"].dump(), R"([[null,null],[null,"7"]])");

    // With a null sheet the first one in workbook order is staged, the same "Data 1" that heads
    // the list_sheets reply.
    auto first = h.call("stage_import", stage_args(fixtures / "typed.xlsb", "null"));
    ASSERT_TRUE(first.ok) << first.error();
    EXPECT_EQ(first.value["sheet"], "Data 1");
    EXPECT_EQ(first.value["columns"][6]["excel_error_count"], 2);

    // Sheet names match by exact case: "offset" does not find "Offset", and the message lists the
    // names that would.
    auto missing = h.call("stage_import", stage_args(fixtures / "typed.ods", R"("offset")"));
    EXPECT_EQ(missing.error(), "Sheet 'offset' not found. Available sheets: Data 1, Summary, Offset");
}

TEST(WorkbookImportCommands, CancelWhileASheetLoads) {
    TempDir dir;
    const fs::path path = dir.file("long.xlsx");
    workbook_test::write_long_xlsx(path, 100000);
    DispatchHarness h;
    // The cancel follows the first progress event; the rows after it leave it ample time to land
    // before the next one.
    auto running = h.start("stage_import", stage_args(path, "null"));
    // Waits for the first event, giving up after 5000 sleeps of 2 ms, about 10 seconds, so that a
    // stage that reports nothing fails the check below instead of hanging the test.
    for (int i = 0; i < 5000 && h.sink().payloads("import-progress").empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_FALSE(h.sink().payloads("import-progress").empty());
    EXPECT_TRUE(h.call("cancel_import").value.get<bool>());
    // get() returns when the stage call has ended, so the last event seen after it is final: 25000
    // of 100000 rows shows that loading stopped early.
    const auto reply = running.get();
    EXPECT_EQ(reply.error(), "Import cancelled");
    EXPECT_EQ(h.sink().payloads("import-progress").back().dump(), R"({"done":25000,"total":100000})");

    // A cancel must not carry over to the next import. Summary also shows that a sheet without
    // data rows stages normally, with a count of 0.
    auto next = h.call("stage_import", stage_args(fixtures / "typed.xlsb", R"("Summary")"));
    ASSERT_TRUE(next.ok) << next.error();
    EXPECT_EQ(next.value["row_count"], 0);
}

} // namespace

namespace {

// Two cells at the far corners of a sheet span every cell of it; staging them all would exhaust the
// engine's memory, so the sheet is refused up front in terms of the workbook.
TEST(WorkbookImportCommands, SheetSpanningTheWholeGridIsRefusedByName) {
    // The file stores just two cells, yet A1:XFD1048576 is 16,384 columns by 1,048,576 rows, which
    // makes the 17,179,869,184 cells of the message. The check must therefore go by the span, not
    // by the file size or the number of stored cells.
    TempDir dir;
    const fs::path book = dir.file("corners.xlsx");
    workbook_test::write_zip(
        book, workbook_test::xlsx_parts(
                  {{"Stray", R"(<row r="1"><c r="A1" t="inlineStr"><is><t>id</t></is></c></row>)"
                             R"(<row r="1048576"><c r="XFD1048576"><v>1</v></c></row>)"}}));
    DispatchHarness h;
    // The sheet is not named in the call, so the name in the message has to come from the
    // workbook.
    auto staged = h.call("stage_import", stage_args(book, "null"));
    ASSERT_FALSE(staged.ok);
    EXPECT_EQ(staged.error(), "Sheet 'Stray' is too large to import: its cells span A1:XFD1048576 "
                              "(17,179,869,184 cells, most of them probably empty). Delete the cells outside "
                              "the data, save the workbook and import it again");
}

} // namespace
