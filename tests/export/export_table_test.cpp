/*
 * Takes exports from request to finished file, through export_table with a full request and
 * export_whole_table with just a path. Results are judged by the returned counts and messages, the
 * bytes written, and a listing of the export directory that reveals leftover temporary files. The
 * fixture's table t has four rows, one with a NULL memo. The last test runs an export on a second
 * thread under ExportControl and cancels it from the first.
 */
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "export/control.hpp"
#include "export/export.hpp"
#include "export/target.hpp"
#include "export_fixture.hpp"
#include "json/document.hpp"

namespace {

using export_::ExportFormat;
using export_::ExportRequest;
using export_test::read_bytes;
using export_test::run;

const std::string bom = "\xEF\xBB\xBF";

ExportRequest request_from(const std::string& text) {
    auto doc = json::Document::parse(text);
    EXPECT_TRUE(doc.has_value());
    auto r = json::read<ExportRequest>(json::Value((*doc)->root(), **doc));
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error());
    return r.value_or(ExportRequest{});
}

class ExportTable : public ::testing::Test {
  protected:
    void SetUp() override {
        conn = export_test::open_database(database_dir / "folder.duckdb");
        run(conn,
            "CREATE TABLE t(id BIGINT, memo VARCHAR, amount DOUBLE);"
            "INSERT INTO t VALUES (1, 'apple', 3.5), (2, 'pear', 1), (3, 'apple pie', 2), (4, NULL, 10)");
    }
    Result<export_::ExportResult> export_json(const std::string& request) {
        return export_::export_table(conn, "t", request_from(request), never,
                                     [&](std::uint64_t rows) { progress.push_back(rows); });
    }
    std::string path(const std::string& name) const { return (dir / name).string(); }
    export_test::ScratchDir database_dir;
    export_test::ScratchDir dir; // the exports only, so a listing shows every file they leave
    db::Connection conn;
    std::atomic<bool> never{false};
    std::vector<std::uint64_t> progress;
};

TEST_F(ExportTable, FilteredSortedSelectionWithChosenColumns) {
    // Column names match without regard to case, and the header takes the table's spelling.
    // Records are numbered from 1 and the repeated 3 counts once. The filter drops pear, leaving
    // ids 1 and 3, which descending amount puts as 3.5 before 2. The offset of 200 and limit of 1
    // have no effect, or fewer than two rows would come out.
    const std::string req = R"({"path":")" + path("sel.csv") + R"(","format":"csv",
        "query":{"columns":["MEMO","id"],"sort":[{"field":"amount","direction":"desc"}],
                 "filters":{"memo":{"condition":"contains","value":"apple"}},"offset":200,"limit":1},
        "record_numbers":[3,1,3,2]})";
    auto result = export_json(req);
    ASSERT_TRUE(result.has_value()) << result.error().message;
    EXPECT_EQ(result->rows, 2u);
    EXPECT_EQ(read_bytes(dir / "sel.csv"), bom + "memo,id\napple,1\napple pie,3\n");
    EXPECT_EQ(progress, std::vector<std::uint64_t>{2});
}

TEST_F(ExportTable, UnsortedExportsKeepRowidOrderAfterDeletesAndUpdates) {
    run(conn, "CREATE TABLE churn AS SELECT range AS n, 'v' || range AS s FROM range(300000)");
    // The delete removes 42,858 of the 300,000 rows; with the 1,000 added next, 258,142 remain,
    // the count expected below. CHECKPOINT writes the changes to the database file before the late
    // rows arrive.
    run(conn, "DELETE FROM churn WHERE n % 7 = 0; UPDATE churn SET s = 'u' || n WHERE n % 5 = 0; CHECKPOINT");
    run(conn, "INSERT INTO churn SELECT range AS n, 'late' AS s FROM range(1000)");
    // The engine adds no mark of its own, so the reference puts it into the first column's alias,
    // which opens the header line.
    run(conn, "COPY (SELECT n AS \"" + bom + "n\", s FROM churn ORDER BY rowid) TO " + "'" + path("ref.csv") +
                  "' (FORMAT CSV, HEADER true)");
    auto result = export_::export_table(
        conn, "churn", request_from(R"({"path":")" + path("ours.csv") + R"(","format":"csv"})"), never, {});
    ASSERT_TRUE(result.has_value()) << result.error().message;
    EXPECT_EQ(result->rows, 258142u);
    // Compared inside EXPECT_TRUE so that a mismatch does not print two files of 258,142 rows.
    EXPECT_TRUE(read_bytes(dir / "ours.csv") == read_bytes(dir / "ref.csv"));
}

TEST_F(ExportTable, EmptySelectionAndUnknownColumn) {
    // An empty record list selects nothing, unlike a request without the list, which exports the
    // whole table.
    auto result =
        export_json(R"({"path":")" + path("none.json") + R"(","format":"json","record_numbers":[]})");
    ASSERT_TRUE(result.has_value()) << result.error().message;
    EXPECT_EQ(result->rows, 0u);
    EXPECT_EQ(nlohmann::json::parse(read_bytes(dir / "none.json")), nlohmann::json::array());

    result =
        export_json(R"({"path":")" + path("x.csv") + R"(","format":"csv","query":{"columns":["nope"]}})");
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message, "Unknown column 'nope'");
}

TEST_F(ExportTable, HeadersAndExtensions) {
    // A path with no extension gets the one of its format; out.dat below already has one and keeps
    // it.
    auto result = export_json(R"({"path":")" + path("out") + R"(","format":"xlsx","headers":["A","B","C"]})");
    ASSERT_TRUE(result.has_value()) << result.error().message;
    EXPECT_EQ(result->path, path("out.xlsx"));
    EXPECT_EQ(result->rows, 4u);
    EXPECT_EQ(result->sheets, 1u);
    EXPECT_TRUE(std::filesystem::exists(dir / "out.xlsx"));

    result = export_json(R"({"path":")" + path("out.dat") +
                         R"(","format":"txt","delimiter":"","include_header":false})");
    ASSERT_TRUE(result.has_value()) << result.error().message;
    EXPECT_EQ(result->path, path("out.dat"));
    // The empty delimiter became a tab. Ten bytes are compared, which stops before the decimals of
    // amount.
    EXPECT_EQ(read_bytes(dir / "out.dat").substr(0, 10), "1\tapple\t3.");
}

TEST_F(ExportTable, DelimiterMustBeOneAsciiCharacter) {
    struct Case {
        std::string delimiter;
        bool accepted;
    };
    // The backslash sequences are JSON escapes, decoded when the request is parsed: a tab, then a
    // quote, two line breaks and a zero character. § and é are single characters but take two
    // bytes each in UTF-8, so they are refused.
    const std::vector<Case> cases{{";", true},    {"'", true},    {"|", true},       {"\\t", true},
                                  {"§", false},   {"é", false},   {";;", false},     {"\\\"", false},
                                  {"\\n", false}, {"\\r", false}, {"\\u0000", false}};
    for (const auto& c : cases) {
        auto result = export_json(R"({"path":")" + path("d.csv") + R"(","format":"csv","delimiter":")" +
                                  c.delimiter + "\"}");
        EXPECT_EQ(result.has_value(), c.accepted) << c.delimiter;
        if (!result) {
            EXPECT_EQ(result.error().message,
                      "The delimiter must be a single character other than a quote or line break");
        }
    }
    // The folder's database keeps working after every refusal.
    auto alive = conn.query("SELECT count(*) FROM t");
    ASSERT_TRUE(alive.has_value()) << alive.error().message;
    EXPECT_EQ(alive->int64(0, 0), 4);
    // Tab was the last delimiter accepted, so its file is still there after the seven refusals. 3
    // + 12 is the mark plus the first twelve bytes of the header.
    EXPECT_EQ(read_bytes(dir / "d.csv").substr(0, 3 + 12), bom + "id\tmemo\tamou");
}

TEST_F(ExportTable, FileNameMustBeUtf8) {
    ExportRequest request;
    // The byte 0xFF occurs in no valid UTF-8 text. The path is set directly because JSON text is
    // UTF-8 as well.
    request.path = path("bad\xff.csv");
    auto result = export_::export_table(conn, "t", request, never, {});
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message, "Export path must be UTF-8");
    EXPECT_TRUE(dir.entries().empty());
}

TEST_F(ExportTable, FailedRenameLeavesNoTemporaryFile) {
    // A directory occupies the target name, so renaming the temporary file onto it fails.
    std::filesystem::create_directory(dir / "taken.csv");
    auto result = export_json(R"({"path":")" + path("taken.csv") + R"(","format":"csv"})");
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().message.starts_with("Could not save the export: ")) << result.error().message;
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"taken.csv"});
}

TEST_F(ExportTable, WholeTableByExtension) {
    struct Case {
        std::string name;
        std::string start;
    };
    // The extension picks the format whatever its case: TSV gives tabs and no mark. Only the
    // beginning of each file is compared.
    const std::vector<Case> cases{{"w.csv", bom + "id,memo,amount\n1,apple,3.5\n"},
                                  {"w.TSV", "id\tmemo\tamount\n1\tapple\t3.5\n"},
                                  {"w.json", "[\n"}};
    for (const auto& c : cases) {
        auto result = export_::export_whole_table(conn, "t", dir / c.name);
        ASSERT_TRUE(result.has_value()) << result.error().message;
        EXPECT_EQ(result->rows, 4u);
        EXPECT_EQ(read_bytes(dir / c.name).substr(0, c.start.size()), c.start) << c.name;
    }
    auto xlsx = export_::export_whole_table(conn, "t", dir / "w.xlsx");
    ASSERT_TRUE(xlsx.has_value());
    EXPECT_EQ(xlsx->sheets, 1u);

    run(conn, "CREATE TABLE empty(a INTEGER, b VARCHAR)");
    auto empty = export_::export_whole_table(conn, "empty", dir / "e.csv");
    ASSERT_TRUE(empty.has_value());
    EXPECT_EQ(empty->rows, 0u);
    EXPECT_EQ(read_bytes(dir / "e.csv"), bom + "a,b\n");

    // A bare file name has no folder part and is refused rather than placed in the working
    // directory.
    auto bare = export_::export_whole_table(conn, "t", "w.csv");
    ASSERT_FALSE(bare.has_value());
    EXPECT_EQ(bare.error().message, "The export folder does not exist");
    auto missing = export_::export_whole_table(conn, "gone", dir / "g.csv");
    EXPECT_EQ(missing.error().message, "Table 'gone' not found");
}

TEST_F(ExportTable, TooWideForASheetLeavesNothing) {
    std::string cols;
    // Columns c0 to c16384 make 16,385, one more than a sheet can hold.
    for (int i = 0; i < 16385; ++i) {
        cols += (i ? ", " : "") + std::string("1 AS c") + std::to_string(i);
    }
    run(conn, "CREATE TABLE wide AS SELECT " + cols);
    auto result = export_::export_whole_table(conn, "wide", dir / "wide.xlsx");
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message, "Excel sheets hold at most 16,384 columns");
    EXPECT_TRUE(dir.entries().empty());
}

TEST_F(ExportTable, TemporaryNamesNeverRepeat) {
    std::set<std::filesystem::path> seen;
    for (int i = 0; i < 1000; ++i) {
        EXPECT_TRUE(seen.insert(export_::temporary_path(dir / "out.csv")).second);
    }
    const auto name = seen.begin()->filename().string();
    EXPECT_TRUE(name.starts_with(".out.csv." + std::to_string(::getpid()) + "-")) << name;
    EXPECT_TRUE(name.ends_with(".tmp")) << name;
}

TEST_F(ExportTable, CancelDuringCopyKeepsThePreviousFile) {
    run(conn, "CREATE TABLE big AS SELECT range AS n, 'row ' || range AS s FROM range(5000000)");
    {
        // The inner scope closes the stream, so the old content is written out before the export
        // starts.
        std::ofstream old(dir / "big.csv");
        old << "previous";
    }
    export_::ExportControl control;
    Result<export_::ExportResult> result = fail("not run");
    std::thread worker([&] {
        result = control.run(conn.interrupt_handle(), [&](const std::atomic<bool>& cancel) {
            return export_::export_table(
                conn, "big", request_from(R"({"path":")" + path("big.csv") + R"(","format":"csv"})"), cancel,
                {});
        });
    });
    // Cancel once the engine has started writing the temporary file.
    for (int i = 0; i < 2000 && dir.entries().size() < 2; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const bool writing = dir.entries().size() == 2;
    EXPECT_TRUE(control.request_cancel());
    // Join comes before any ASSERT: leaving the test with a joinable thread would terminate the
    // process, and result belongs to the worker until it has ended.
    worker.join();
    EXPECT_TRUE(writing);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message, "Export cancelled");
    EXPECT_EQ(read_bytes(dir / "big.csv"), "previous");
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"big.csv"});
    EXPECT_FALSE(control.busy());
    // With no export running there is nothing to cancel, so the request is turned down.
    EXPECT_FALSE(control.request_cancel());
}

} // namespace
