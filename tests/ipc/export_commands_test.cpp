/*
 * Exports tables through the "export_table" command and checks the reply, the bytes or cells
 * written, the "export-progress" events and what is left in the target folder. The base fixture
 * supplies the harness, a data folder and a connection to its database; ExportCommands adds a
 * small table and a scratch folder for the output. Tables are made over the test's own connection,
 * while exports go through the harness as a client's call would. Events pile up in the sink during
 * a test, so an expected progress list covers all its exports so far.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include "export/export_fixture.hpp"
#include "export/xlsx_reader.hpp"
#include "folder_fixture.hpp"
#include "store/catalog.hpp"

namespace {

using export_test::read_bytes;

// The UTF-8 byte order mark. The CSV file is expected to begin with it and the tab-separated one
// is not.
const std::string bom = "\xEF\xBB\xBF";

// Holds the "ledger" table and the output folder that the tests below share in form but not in
// content: each test gets a fresh instance.
class ExportCommands : public export_test::FolderCommands {
  protected:
    // The base must run first, since it opens the connection that sql() uses.
    void SetUp() override {
        FolderCommands::SetUp();
        // The rows are picked for edge cases: two dates on either side of the end of February
        // 1900, a text that looks like a formula, and amounts whose scale of 2 must show even for
        // -3 and 0.
        sql("CREATE TABLE ledger(id INTEGER, memo VARCHAR, posted DATE, amount DECIMAL(18,2));"
            "INSERT INTO ledger VALUES (1, 'rent', '1900-02-28', 100.50), (2, '=cmd', '1900-03-01', -3), "
            "(3, 'rent', '2024-01-31', 0)");
    }
    // The request is pasted in as raw JSON and not escaped, which lets a test send malformed types
    // and escapes as they are. The caller must supply a complete value.
    testing_support::CallReply export_with(const std::string& table, const std::string& request) {
        return h.call("export_table", args(table, R"("request":)" + request));
    }
    std::string out(const std::string& name) const { return (files / name).string(); }
    // Row counts of all progress events since the test began, oldest first.
    std::vector<std::uint64_t> progress() {
        std::vector<std::uint64_t> rows;
        for (const auto& p : h.sink().payloads("export-progress")) {
            rows.push_back(p["rows"].get<std::uint64_t>());
        }
        return rows;
    }
    export_test::ScratchDir files;
};

TEST_F(ExportCommands, EachFormatWritesItsFileAndOneProgressEvent) {
    auto csv =
        export_with("ledger", R"({"path":")" + out("l.csv") + R"(","format":"csv","guard_formulas":true})");
    ASSERT_TRUE(csv.ok) << csv.error();
    EXPECT_EQ(csv.value.dump(),
              R"({"path":")" + out("l.csv") + R"(","rows":3,"sheets":1,"truncated_cells":0})");
    // guard_formulas puts an apostrophe before the text "=cmd" but leaves the negative number
    // -3.00 alone, although it also starts with a sign.
    EXPECT_EQ(read_bytes(files / "l.csv"), bom + "id,memo,posted,amount\n1,rent,1900-02-28,100.50\n2,'=cmd,"
                                                 "1900-03-01,-3.00\n3,rent,2024-01-31,0.00\n");
    EXPECT_EQ(progress(), std::vector<std::uint64_t>{3});

    // Two rules at once: a path without an extension gets the one of its format, and headers that
    // clash when case is ignored are numbered. "a" clashes with "A" and becomes "a (2)"; "B"
    // clashes with "b" and becomes "B (2)".
    auto json = export_with("ledger",
                            R"({"path":")" + out("l") + R"(","format":"json","headers":["A","b","a","B"]})");
    ASSERT_TRUE(json.ok) << json.error();
    EXPECT_EQ(json.value["path"], out("l.json"));
    const auto rows = nlohmann::json::parse(read_bytes(files / "l.json"));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1]["A"], 2);
    EXPECT_EQ(rows[1]["b"], "=cmd");
    EXPECT_EQ(rows[1]["a (2)"], "1900-03-01");
    EXPECT_EQ(rows[1]["B (2)"], -3.0);

    // The filter keeps records 1 and 3, so the written rows follow the query and not the whole
    // table.
    auto txt =
        export_with("ledger", R"({"path":")" + out("l.txt") + R"(","format":"txt","include_header":false,
        "query":{"filters":{"memo":{"condition":"==","value":"rent"}}}})");
    ASSERT_TRUE(txt.ok) << txt.error();
    EXPECT_EQ(read_bytes(files / "l.txt"), "1\trent\t1900-02-28\t100.50\n3\trent\t2024-01-31\t0.00\n");

    // The records are asked for as 2, 1 but come out in table order: sheet row 1 holds record 1
    // and row 2 holds record 2.
    auto xlsx = export_with("ledger",
                            R"({"path":")" + out("l.xlsx") + R"(","format":"xlsx","record_numbers":[2,1]})");
    ASSERT_TRUE(xlsx.ok) << xlsx.error();
    EXPECT_EQ(xlsx.value["rows"], 2);
    const auto book = xlsx_test::read(out("l.xlsx"));
    ASSERT_TRUE(book.has_value());
    const auto& sheet = book->sheets.at(0);
    EXPECT_EQ(sheet.at(0, 2)->value, "posted");
    EXPECT_TRUE(book->style(*sheet.at(0, 2)).bold);
    EXPECT_EQ(sheet.at(1, 2)->type, "n");
    // Day serials start at 1 for 1900-01-01, so February 28 is 31 + 28 = 59. Spreadsheets count a
    // February 29, 1900 that did not exist as 60, which makes March 1 61 and not 60.
    EXPECT_EQ(sheet.at(1, 2)->value, "59");
    EXPECT_EQ(sheet.at(2, 2)->value, "61");
    EXPECT_EQ(book->style(*sheet.at(2, 2)).number_format, "yyyy-mm-dd");
    // Stored as an inline string, so "=cmd" stays text without needing an apostrophe.
    EXPECT_EQ(sheet.at(2, 1)->type, "inlineStr");
    EXPECT_EQ(sheet.at(2, 1)->value, "=cmd");
    EXPECT_EQ(sheet.at(2, 3)->value, "-3");
    // One event for each export above: 3 rows for csv and json, 2 for txt and xlsx.
    EXPECT_EQ(progress(), (std::vector<std::uint64_t>{3, 3, 2, 2}));
}

TEST_F(ExportCommands, TableByCatalogueIdOrName) {
    auto info = catalog::table_info(conn, "ledger");
    ASSERT_TRUE(info.has_value());
    auto by_id = export_with(info->id, R"({"path":")" + out("id.csv") + R"(","format":"csv"})");
    auto by_name = export_with("ledger", R"({"path":")" + out("name.csv") + R"(","format":"csv"})");
    ASSERT_TRUE(by_id.ok) << by_id.error();
    ASSERT_TRUE(by_name.ok) << by_name.error();
    EXPECT_EQ(read_bytes(files / "id.csv"), read_bytes(files / "name.csv"));
    // Table names are matched with their case, unlike a lookup that would take "Ledger" for
    // "ledger".
    EXPECT_EQ(export_with("Ledger", R"({"path":")" + out("x.csv") + R"(","format":"csv"})").error(),
              "Table 'Ledger' not found");
}

TEST_F(ExportCommands, RequestErrorsComeInTheirOrderAndCreateNothing) {
    struct Case {
        std::string request;
        std::string message;
    };
    // Two faults in one: a single header for four columns, and a delimiter that is refused.
    const std::string bad_everything = R"("headers":["one"],"delimiter":"§")";
    // The first five requests share a relative path and the earlier ones carry further faults, so
    // the message shows which check comes first: columns, then headers, then delimiter, then path.
    // The delimiter is checked even for xlsx and json, which don't use one. In the NUL case the
    // path would end at "cut" for any call that takes a C string.
    const std::vector<Case> cases{
        {R"({"path":"rel.csv","format":"csv","query":{"columns":["nope"]},)" + bad_everything + "}",
         "Unknown column 'nope'"},
        {R"({"path":"rel.csv","format":"csv",)" + bad_everything + "}",
         "Export headers must match the exported columns"},
        {R"({"path":"rel.csv","format":"xlsx","delimiter":"§"})",
         "The delimiter must be a single character other than a quote or line break"},
        {R"({"path":"rel.csv","format":"json","delimiter":";;"})",
         "The delimiter must be a single character other than a quote or line break"},
        {R"({"path":"rel.csv","format":"csv","delimiter":";"})", "Export path must be absolute"},
        {R"({"path":")" + out("missing/out.csv") + R"(","format":"csv"})",
         "The export folder does not exist"},
        {R"({"path":")" + out("l.csv") + R"(/","format":"csv"})", "The export folder does not exist"},
        {R"({"path":")" + files.path().string() + R"(/","format":"csv"})",
         "Export path names a folder; add a file name"},
        {R"({"path":")" + out("cut") + R"(\u0000.csv.xlsx","format":"xlsx"})",
         "Export path must not contain a NUL character"},
        {R"({"path":")" + out("l.csv") +
             R"(","format":"csv","query":{"filters":{"id":{"condition":">","value":"x"}}}})",
         "'x' is not a valid INTEGER value for column 'id'"},
        {R"({"path":")" + out("l.csv") + R"("})",
         "invalid args `request` for command `export_table`: missing field `format`"},
        {R"({"path":")" + out("l.csv") + R"(","format":"xls"})",
         "invalid args `request` for command `export_table`: unknown variant `xls`, expected one of `csv`, "
         "`txt`, "
         "`xlsx`, `json`"},
        {R"({"path":")" + out("l.csv") + R"(","format":"csv","include_header":"yes"})",
         "invalid args `request` for command `export_table`: invalid type: string \"yes\", expected a "
         "boolean"},
    };
    for (const auto& c : cases) {
        const auto reply = export_with("ledger", c.request);
        EXPECT_FALSE(reply.ok) << c.request;
        EXPECT_EQ(reply.error(), c.message) << c.request;
    }
    // Neither a target nor a temporary file may exist after the refusals, and no rows may have
    // been reported.
    EXPECT_TRUE(files.entries().empty());
    EXPECT_TRUE(progress().empty());
    auto missing = h.call("export_table", R"({"workspace_id":"workspace","folder_id":"nope","table":"ledger",
        "request":{"path":")" + out("l.csv") + R"(","format":"csv"}})");
    EXPECT_EQ(missing.error(), "Folder 'nope' not found in workspace 'workspace'");
    // The slot stayed free: the next export runs.
    EXPECT_TRUE(export_with("ledger", R"({"path":")" + out("l.csv") + R"(","format":"csv"})").ok);
}

// A killed export leaves its hidden temporary file beside the target; the next export into that
// folder removes the ones whose process is gone and leaves those of running processes alone.
TEST_F(ExportCommands, TemporariesOfAGoneProcessAreRemovedAtTheNextExport) {
    // Yields a process id that is known to have ended. The child leaves through _Exit so that it
    // runs none of the exit handlers or destructors it inherited from the test program.
    const pid_t child = ::fork();
    if (child == 0) {
        std::_Exit(0);
    }
    int status = 0;
    // Reaping matters: until it is waited for, an ended child still occupies its process id and
    // would look alive.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    const std::string gone = ".l.csv." + std::to_string(child) + "-1734264000123-1.tmp";
    // The parent of the test program stands for another process that is still running.
    const std::string running = ".l.csv." + std::to_string(::getppid()) + "-1734264000123-1.tmp";
    const std::string other = ".notes." + std::to_string(child) + ".tmp"; // not one of ours
    for (const auto& name : {gone, running, other}) {
        testing_support::write_file(files / name, "partial");
    }
    // The target is other.json while the leftovers belong to l.csv, so the removal has to cover
    // the folder and not just the file being exported.
    ASSERT_TRUE(export_with("ledger", R"({"path":")" + out("other.json") + R"(","format":"json"})").ok);
    auto left = files.entries();
    // The folder listing has no promised order.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{running, other, "other.json"}));
}

TEST_F(ExportCommands, OneExportAtATimeAndCancelMidway) {
    // Enough rows that the export is still writing when the cancel arrives.
    sql("CREATE TABLE big AS SELECT range AS n, 'row ' || range AS s FROM range(300000)");
    {
        // The block closes the stream, so "previous" is on disk before the export begins.
        std::ofstream old(files / "big.xlsx");
        old << "previous";
    }
    EXPECT_FALSE(h.call("cancel_export").value.get<bool>());

    auto running = h.start("export_table",
                           args("big", R"("request":{"path":")" + out("big.xlsx") + R"(","format":"xlsx"})"));
    // Wait for the first progress event: the rows are being written.
    for (int i = 0; i < 3000 && progress().empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_FALSE(progress().empty());
    auto second = export_with("ledger", R"({"path":")" + out("second.csv") + R"(","format":"csv"})");
    EXPECT_EQ(second.error(), "Another export is already running");

    EXPECT_TRUE(h.call("cancel_export").value.get<bool>());
    const auto reply = running.get();
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.error(), "Export cancelled");
    // A completed export would have reported all 300000 rows last.
    EXPECT_LT(progress().back(), 300000u); // no final event
    // The earlier file survives with no temporary beside it, so a cancelled export must neither
    // write into the target nor leave its partial output.
    EXPECT_EQ(read_bytes(files / "big.xlsx"), "previous");
    EXPECT_EQ(files.entries(), std::vector<std::string>{"big.xlsx"});

    // The slot is free again, and the next export starts with its cancel flag cleared.
    auto next = export_with("ledger", R"({"path":")" + out("after.csv") + R"(","format":"csv"})");
    EXPECT_TRUE(next.ok) << next.error();
}

} // namespace
