// Staging workbook sheets: the staged text of every format, sheet choice, the header's position,
// error counts, the messages, progress and cancellation, and the direct import of a workbook.
#include "workbook/workbook_support.hpp"

#include "import/helpers.hpp"
#include "import/import.hpp"
#include "import/staging.hpp"

#include <atomic>
#include <optional>

namespace {

namespace fs = std::filesystem;
using workbook_test::TempDir;
using workbook_test::write_file;
using workbook_test::write_long_xlsx;
using workbook_test::write_zip;
using workbook_test::xlsx_parts;

using Values = std::vector<std::optional<std::string>>;
using Progress = std::vector<std::pair<std::uint64_t, std::uint64_t>>;
using Names = std::vector<std::string>;

// TESSRA_FIXTURES has to be defined by the build, as nothing here gives it a default. The binary
// workbooks are read from this directory, while the xlsx ones are generated.
const fs::path fixtures = fs::path(TESSRA_FIXTURES) / "workbook";
// An empty optional stands for SQL NULL in the expected rows. It never equals an optional holding
// "", so the comparisons keep a missing cell apart from empty text.
const std::optional<std::string> null;

// Holds the cancel flag and the reports of one staging. Neither is reset between runs: progress
// only grows and a raised flag stays raised, so a second staging needs a new object.
struct Staging {
    std::atomic<bool> cancel{false};
    Progress progress;
    // Runs inside the progress callback, on the staging thread.
    std::function<void(std::uint64_t)> on_progress;

    // Without a sheet name the workbook's first sheet is staged. The callback records each report
    // before it runs on_progress, so a hook that cancels still leaves the report that triggered it
    // in progress.
    Result<staging::StagedImport> stage(db::Connection& conn, const fs::path& path,
                                        std::optional<std::string_view> sheet = std::nullopt) {
        return import::stage_file(conn, path.string(), sheet, cancel, [&](std::uint64_t d, std::uint64_t t) {
            progress.emplace_back(d, t);
            if (on_progress) {
                on_progress(d);
            }
        });
    }
};

// A failed preview is recorded as a test failure and gives no rows, so the caller's comparison
// still runs. The message is evaluated only on failure, so error() is not asked of a successful
// result. The sheets compared this way have at most four data rows, well under the 1000 passed
// here.
std::vector<Values> staged_rows(db::Connection& conn, const std::string& id) {
    auto preview = staging::preview(conn, id, 1000);
    EXPECT_TRUE(preview) << preview.error().message;
    return preview ? preview->rows : std::vector<Values>{};
}

// Counts the tables of the _staging schema whichever staging made them. A test that reuses a
// connection must therefore compare with an earlier count, and only a fresh connection can expect
// exactly 0 or 1.
std::int64_t staged_tables(db::Connection& conn) {
    return import_test::count(conn, "SELECT count(*) FROM duckdb_tables() WHERE schema_name = '_staging'");
}

// The order of the columns is kept, so a comparison with this list checks both the header names
// and their positions.
Names sources(const staging::StagedImport& staged) {
    Names out;
    for (const auto& c : staged.columns) {
        out.push_back(c.source);
    }
    return out;
}

// Gives one count per staged column, zeros included, so an error counted under the wrong column
// fails the comparison even when the total is right.
std::vector<std::uint64_t> error_counts(const staging::StagedImport& staged) {
    std::vector<std::uint64_t> out;
    for (const auto& c : staged.columns) {
        out.push_back(c.excel_error_count);
    }
    return out;
}

// The sheets of the committed binary fixtures, written here as an Office Open XML package (error
// cells, elapsed and millisecond formats are beyond what the xlsx generator writes).
void write_typed_xlsx(const fs::path& path) {
    // A cell's s attribute is a zero-based index into cellXfs, not a format id. Index 1 is a date
    // with time, 2 a plain date, 3 elapsed hours and 4 a date with milliseconds, so reordering the
    // xf entries changes what the cells below mean.
    const std::string styles =
        "<numFmts><numFmt numFmtId=\"164\" formatCode=\"yyyy-mm-dd hh:mm:ss\"/>"
        "<numFmt numFmtId=\"165\" formatCode=\"[h]:mm:ss\"/>"
        "<numFmt numFmtId=\"166\" formatCode=\"yyyy-mm-dd hh:mm:ss.000\"/></numFmts>"
        "<cellXfs><xf numFmtId=\"0\"/><xf numFmtId=\"164\"/><xf numFmtId=\"14\"/><xf numFmtId=\"165\"/>"
        "<xf numFmtId=\"166\"/></cellXfs>";
    // The value of a t="s" cell is an index into the shared strings passed to xlsx_parts at the
    // end of this function, so s("F2", 7) is "  spaced  " with its blanks.
    auto s = [](const char* ref, int index) {
        return std::string("<c r=\"") + ref + "\" t=\"s\"><v>" + std::to_string(index) + "</v></c>";
    };
    // The number is passed as text so that its exact spelling reaches the file: 1E+20 and
    // 45000.336911111108 would not be certain to survive formatting from a double.
    auto n = [](const char* ref, const std::string& v, int style = 0) {
        return std::string("<c r=\"") + ref + "\" s=\"" + std::to_string(style) + "\"><v>" + v + "</v></c>";
    };
    // Writes the cells whose type is given by t: "b" for booleans stored as 1 or 0, and "e" for
    // errors stored as their text.
    auto other = [](const char* ref, const char* type, const char* v) {
        return std::string("<c r=\"") + ref + "\" t=\"" + type + "\"><v>" + v + "</v></c>";
    };
    // Cells are left out on purpose: C3, the cells after B4 except F4, and everything after B5
    // must come back as NULL. F3 is different, because it points at shared string 8, which is
    // empty text and must stay empty text. G2 and G3 are the two errors counted later.
    const std::string data =
        "<row r=\"1\">" + s("A1", 0) + s("B1", 1) + s("C1", 2) + s("D1", 3) + s("E1", 4) + s("F1", 5) +
        s("G1", 6) + "</row><row r=\"2\">" + n("A2", "42") + n("B2", "45000.5", 1) + n("C2", "45000", 2) +
        n("D2", "1.5", 3) + other("E2", "b", "1") + s("F2", 7) + other("G2", "e", "#DIV/0!") +
        "</row><row r=\"3\">" + n("A3", "1E+20") + n("B3", "60", 2) + n("D3", "2", 3) +
        other("E3", "b", "0") + s("F3", 8) + other("G3", "e", "#N/A") + "</row><row r=\"4\">" +
        n("A4", "1E-7") + n("B4", "45000.336911111108", 4) + s("F4", 9) + "</row><row r=\"5\">" +
        n("A5", "-123456789") + n("B5", "0.125") + "</row>";
    // The header starts at C5 and row 6 is not stored, so the used range is C5:D7. That gives two
    // data rows, the first of them made only of NULLs.
    const std::string offset =
        "<row r=\"5\">" + s("C5", 11) + s("D5", 12) + "</row><row r=\"7\">" + n("D7", "7") + "</row>";
    // The order of the sheets decides which one is staged by default and how the "Available
    // sheets" message lists them. The order of the strings must match the indexes used above, from
    // 0 for "Amount" to 12 for "D5".
    write_zip(path, xlsx_parts({{"Data 1", data},
                                {"Summary", "<row r=\"1\">" + s("A1", 10) + "</row>"},
                                {"Offset", offset}},
                               {"Amount", "When", "Day", "Elapsed", "Flag", "Label", "Problem", "  spaced  ",
                                "", "second", "only", "Header C5", "D5"},
                               styles));
}

// The generated workbook is written once for the whole suite and shared. Tests may only read it,
// since a change made by one would reach those that run after it.
class StageWorkbook : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir();
        write_typed_xlsx(dir_->file("typed.xlsx"));
    }
    static void TearDownTestSuite() { delete dir_; }
    // Picks the directory by extension: xlsx files come from the suite's temporary directory and
    // the other formats from the committed fixtures. It dereferences dir_, so it works only
    // between the suite's set-up and tear-down.
    static fs::path fixture(const std::string& name) {
        return name.ends_with(".xlsx") ? dir_->file(name) : fixtures / name;
    }
    static TempDir* dir_;
};
TempDir* StageWorkbook::dir_ = nullptr;

// Every format stages the same first sheet: error and empty cells as NULL, empty text as empty
// text, dates in calendar form, and the error cells counted per column.
TEST_F(StageWorkbook, EveryFormatStagesTheSameText) {
    // Serial 45000 is 2023-03-15 and the half day adds 12:00:00. Serial 60 is 1900-02-29, a day
    // that exists only in this date system. The fraction .336911111108 of 86400 seconds is
    // 29109.12, thus 08:05:09.120. Elapsed values stay plain numbers, and exponents are written
    // out in full.
    const std::vector<Values> system1900{
        {"42", "2023-03-15 12:00:00", "2023-03-15", "1.5", "true", "  spaced  ", null},
        {"100000000000000000000", "1900-02-29", null, "2", "false", "", null},
        {"0.0000001", "2023-03-15 08:05:09.120", null, null, null, "second", null},
        {"-123456789", "0.125", null, null, null, null, null}};
    // The 1904 file holds the same serials counted from another start, 1462 days later, so 45000
    // becomes 2027-03-16 and 60 becomes 1904-03-01. For the ods file the expected dates are bare
    // serials and its Problem column is NULL with no errors counted, which is why rows and errors
    // are stated per case.
    const struct {
        const char* file;
        std::vector<Values> rows;
        std::uint64_t errors;
    } cases[] = {
        {"typed.xlsx", system1900, 2},
        {"typed.xls", system1900, 2},
        {"typed.xlsb", system1900, 2},
        {"mac1904.xls",
         {{"42", "2027-03-16 12:00:00", "2027-03-16", "1.5", "true", "  spaced  ", null},
          {"100000000000000000000", "1904-03-01", null, "2", "false", "", null},
          {"0.0000001", "2027-03-16 08:05:09.120", null, null, null, "second", null},
          {"-123456789", "0.125", null, null, null, null, null}},
         2},
        {"typed.ods",
         {{"42", "45000.5", "45000", "1.5", "true", "  spaced  ", null},
          {"100000000000000000000", "60", null, "2", "false", "", null},
          {"0.0000001", "45000.33691111111", null, null, null, "second", null},
          {"-123456789", "0.125", null, null, null, null, null}},
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        auto conn = import_test::open_connection();
        Staging run;
        auto staged = run.stage(conn, fixture(c.file));
        ASSERT_TRUE(staged) << staged.error().message;
        EXPECT_EQ(staged->sheet, std::optional<std::string>("Data 1"));
        EXPECT_EQ(staged->file_path, fixture(c.file).string());
        EXPECT_EQ(staged->row_count, 4u);
        // The expected table name is the file name up to its first dot, so "mac1904.xls" gives
        // "mac1904".
        EXPECT_EQ(staged->suggested_table, std::string(c.file).substr(0, std::string(c.file).find('.')));
        EXPECT_EQ(sources(*staged), (Names{"Amount", "When", "Day", "Elapsed", "Flag", "Label", "Problem"}));
        // Only the last column, Problem, may count errors. The cells that are merely absent in
        // Day, Elapsed, Flag and Label are NULL too, but they must leave their counts at 0.
        EXPECT_EQ(error_counts(*staged), (std::vector<std::uint64_t>{0, 0, 0, 0, 0, 0, c.errors}));
        EXPECT_EQ(staged_rows(conn, staged->staging_id), c.rows);
        EXPECT_EQ(staged->columns[0].suggested_kind, ColumnKind::Number);
        EXPECT_EQ(staged->columns[4].suggested_kind, ColumnKind::Boolean);
        EXPECT_EQ(staged->columns[5].suggested_kind, ColumnKind::Text);
        // A sheet this short gives a single report at the end. Both numbers are 4 because the
        // header row is not counted.
        EXPECT_EQ(run.progress, (Progress{{4, 4}}));
    }
}

TEST_F(StageWorkbook, HeaderAtC5TakesItsNamesFromRowFive) {
    for (const char* file : {"typed.xlsx", "typed.xls", "typed.xlsb", "typed.ods"}) {
        SCOPED_TRACE(file);
        auto conn = import_test::open_connection();
        Staging run;
        auto staged = run.stage(conn, fixture(file), "Offset");
        ASSERT_TRUE(staged) << staged.error().message;
        EXPECT_EQ(staged->sheet, std::optional<std::string>("Offset"));
        EXPECT_EQ(sources(*staged), (Names{"Header C5", "D5"}));
        // Row 6 is absent from the file yet staged as a row of NULLs, so D7 keeps its distance
        // from the header. Nothing is staged for columns A and B or for rows 1 to 4.
        EXPECT_EQ(staged_rows(conn, staged->staging_id), (std::vector<Values>{{null, null}, {null, "7"}}));
        EXPECT_EQ(staged->row_count, 2u);
        EXPECT_EQ(run.progress, (Progress{{2, 2}}));
    }
}

// The asked name must match exactly; a sheet with only a header stages its columns and no rows.
TEST_F(StageWorkbook, SheetsAreChosenByTheirExactName) {
    const std::string available = "Available sheets: Data 1, Summary, Offset";
    const struct {
        // No value and an empty string are different requests: the first takes the first sheet,
        // the second looks for a sheet named "" and is refused.
        std::optional<std::string> asked;
        std::string outcome; // the staged sheet, or the message
    } cases[] = {
        {std::nullopt, "Data 1"},
        {"Summary", "Summary"},
        {"summary", "Sheet 'summary' not found. " + available},
        {"Data", "Sheet 'Data' not found. " + available},
        {"Data 1 ", "Sheet 'Data 1 ' not found. " + available},
        {"", "Sheet '' not found. " + available},
    };
    // One connection serves all formats and cases, so the tables of successful stagings pile up in
    // it.
    auto conn = import_test::open_connection();
    for (const char* file : {"typed.xlsx", "typed.xls", "typed.xlsb", "typed.ods"}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(file) + " asked " + c.asked.value_or("(none)"));
            // Taken before each attempt, because the refusal must add nothing to what earlier
            // cases have left behind.
            const std::int64_t before = staged_tables(conn);
            Staging run;
            auto staged = c.asked ? run.stage(conn, fixture(file), *c.asked) : run.stage(conn, fixture(file));
            // Both branches compare with outcome, so an unexpected success fails too: the staged
            // sheet's name would not equal the expected message.
            if (staged) {
                EXPECT_EQ(staged->sheet, std::optional<std::string>(c.outcome));
            } else {
                EXPECT_EQ(staged.error().message, c.outcome);
                EXPECT_EQ(staged_tables(conn), before);
            }
        }
    }
    Staging run;
    auto summary = run.stage(conn, fixture("typed.xlsx"), "Summary");
    ASSERT_TRUE(summary) << summary.error().message;
    EXPECT_EQ(sources(*summary), (Names{"only"}));
    EXPECT_EQ(summary->row_count, 0u);
    EXPECT_TRUE(staged_rows(conn, summary->staging_id).empty());
    // A sheet without data rows still reports once, as 0 of 0, so a listener gets its final call.
    EXPECT_EQ(run.progress, (Progress{{0, 0}}));
}

TEST_F(StageWorkbook, ListsSheetsOfEveryFormat) {
    for (const char* file : {"typed.xlsx", "typed.xls", "typed.xlsb", "typed.ods"}) {
        // Listing needs no connection, and it must return the names in workbook order for each
        // format, the order the "not found" message uses.
        auto names = import::list_sheets(fixture(file).string());
        ASSERT_TRUE(names) << file << ": " << names.error().message;
        EXPECT_EQ(*names, (Names{"Data 1", "Summary", "Offset"})) << file;
    }
}

// Files the reader refuses, and sheets without cells.
TEST(StageWorkbookFailures, AnswerTheirMessagesAndLeaveNothingStaged) {
    TempDir dir;
    const fs::path fake = dir.file("notes.xlsx");
    write_file(fake, "just some text, not a zip");
    const fs::path broken = dir.file("broken.xlsx");
    // The sheet "Bad" opens a second row element where the first should be closed, which makes its
    // XML malformed. The package and the sheet "Good" stay readable, so the error has to name the
    // sheet.
    write_zip(broken, xlsx_parts({{"Good", "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"},
                                  {"Bad", "<row r=\"1\"><c r=\"A1\"><v>1</v></c><row>"}}));
    const fs::path empty = dir.file("empty.xlsx");
    // B3 carries a style but no value. Such a cell does not count as content, so the sheet is
    // reported as empty and not staged with a blank header.
    write_zip(empty, xlsx_parts({{"Data", "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"},
                                 {"Blank", "<row r=\"3\"><c r=\"B3\" s=\"0\"/></row>"}}));
    const fs::path sheetless = dir.file("sheetless.xlsx");
    write_zip(sheetless, xlsx_parts({}));
    // Starts with the quote that closes the path and ends with an open bracket. The reader's own
    // reason follows it, so the cases check the text before that reason and the closing bracket
    // after it.
    const std::string could_not = "'. The file may be corrupt, password-protected, or not really the format "
                                  "its extension says (";

    const struct {
        fs::path path;
        std::optional<std::string> sheet;
        // Where the whole message is known, starts and ends both cover it. Where the reader adds
        // its own detail, they pin only the two ends.
        std::string starts;
        std::string ends;
    } cases[] = {
        {fake, std::nullopt, "Could not read '" + fake.string() + could_not, ")"},
        {fake, "Data", "Could not read '" + fake.string() + could_not, ")"},
        {broken, "Bad", "Could not read '" + broken.string() + could_not + "sheet 'Bad': ", ")"},
        {empty, "Blank", "Sheet 'Blank' is empty", "Sheet 'Blank' is empty"},
        {sheetless, std::nullopt, "Workbook has no sheets", "Workbook has no sheets"},
        {sheetless, "Data", "Sheet 'Data' not found. Available sheets: ", " not found. Available sheets: "},
        {dir.file("missing.xlsx"), std::nullopt, "File not found: " + dir.file("missing.xlsx").string(),
         "missing.xlsx"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.filename().string() + " " + c.sheet.value_or("(first)"));
        auto conn = import_test::open_connection();
        Staging run;
        auto staged = c.sheet ? run.stage(conn, c.path, *c.sheet) : run.stage(conn, c.path);
        ASSERT_FALSE(staged);
        EXPECT_TRUE(staged.error().message.starts_with(c.starts)) << staged.error().message;
        EXPECT_TRUE(staged.error().message.ends_with(c.ends)) << staged.error().message;
        // The message must stand on its own, without the word "Import" that the cancellation
        // message carries.
        EXPECT_EQ(staged.error().message.find("Import"), std::string::npos);
        // Each case opens its own connection, so zero is the exact count and no earlier number is
        // needed.
        EXPECT_EQ(staged_tables(conn), 0);
    }
    auto listed = import::list_sheets(fake.string());
    ASSERT_FALSE(listed);
    EXPECT_TRUE(listed.error().message.starts_with("Could not read '" + fake.string() + could_not));
    // The good sheet of a workbook with a broken one still stages.
    auto conn = import_test::open_connection();
    Staging run;
    auto good = run.stage(conn, broken, "Good");
    ASSERT_TRUE(good) << good.error().message;
    // The only cell of "Good" is the number 1 in the first row, so it becomes the header and its
    // text "1" the column name.
    EXPECT_EQ(sources(*good), (Names{"1"}));
}

// The used range comes from the stored cells, whatever the sheet states: a stated range too small
// or as large as a sheet can be changes nothing, empty rows between stored ones are staged, and
// a column reached only by a later row (right of the header or left of it) is staged in its place.
TEST(StageWorkbookRange, IsFoundFromTheCellsWhileLoading) {
    // Inline strings keep the text in the cell itself, so these sheets need no shared string table
    // to stay in step with.
    auto text = [](const std::string& ref, const std::string& value) {
        return "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t>" + value + "</t></is></c>";
    };
    auto number = [](const std::string& ref, int value) {
        return "<c r=\"" + ref + "\"><v>" + std::to_string(value) + "</v></c>";
    };
    const struct {
        std::string name;
        // This is the range the sheet claims for itself, empty when it claims none. "Understated"
        // claims A1:B2 but stores D5, and must still give four columns and four data rows.
        std::string dimension;
        std::string data;
        // A blank header cell is named by its place, and names already taken get a number. In
        // "Left of header" the note in A6 widens the range to A, so A and B become col_1 and
        // col_2, and the cell in D that really says "col_1" has to become col_1_2.
        Names columns;
        // Rows end at the last one holding a value: in "Whole sheet" the styled but empty E9 adds
        // neither rows up to 9 nor columns up to E, which leaves one row of two values.
        std::vector<Values> rows;
        Progress progress;
    } cases[] = {
        {"Understated",
         "A1:B2",
         "<row r=\"1\">" + text("A1", "a") + text("B1", "b") + "</row><row r=\"2\">" + number("A2", 1) +
             "</row><row r=\"5\">" + number("D5", 4) + "</row>",
         {"a", "b", "col_3", "col_4"},
         {{"1", null, null, null},
          {null, null, null, null},
          {null, null, null, null},
          {null, null, null, "4"}},
         {{4, 4}}},
        {"Whole sheet",
         "A1:XFD1048576",
         "<row r=\"2\">" + text("B2", "a") + text("C2", "a") + "</row><row r=\"3\">" + number("B3", 1) +
             number("C3", 2) + "</row><row r=\"9\"><c r=\"E9\" s=\"0\"/></row>",
         {"a", "a_2"},
         {{"1", "2"}},
         {{1, 1}}},
        {"Left of header",
         "",
         "<row r=\"3\">" + text("C3", "c") + text("D3", "col_1") + "</row><row r=\"4\">" + number("D4", 1) +
             "</row><row r=\"6\">" + text("A6", "note") + number("F6", 6) + "</row>",
         {"col_1", "col_2", "c", "col_1_2", "col_5", "col_6"},
         {{null, null, null, "1", null, null},
          {null, null, null, null, null, null},
          {"note", null, null, null, null, "6"}},
         {{3, 3}}},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = dir.file("range.xlsx");
        write_zip(path, xlsx_parts({{c.name, c.data, c.dimension}}));
        auto conn = import_test::open_connection();
        Staging run;
        auto staged = run.stage(conn, path);
        ASSERT_TRUE(staged) << staged.error().message;
        EXPECT_EQ(sources(*staged), c.columns);
        EXPECT_EQ(staged_rows(conn, staged->staging_id), c.rows);
        EXPECT_EQ(staged->row_count, c.rows.size());
        EXPECT_EQ(run.progress, c.progress);
        EXPECT_EQ(staged_tables(conn), 1);
    }
}

// Writing this sheet is the costly part, so it is done once and shared by the tests, which only
// read it.
class StageLongSheet : public ::testing::Test {
  protected:
    // Gives two full steps of 25000 and a remainder of 10000, so both the regular reports and the
    // final one are seen. The expected counts below are written as literals and must change with
    // it.
    static constexpr int rows = 60000;
    static void SetUpTestSuite() {
        dir_ = new TempDir();
        // path() goes through dir_, so the directory has to be created first.
        write_long_xlsx(path(), rows);
    }
    static void TearDownTestSuite() { delete dir_; }
    // The capitals and the space matter: the suggested table name must come out as long_sheet.
    static fs::path path() { return dir_->file("Long Sheet.xlsx"); }
    static TempDir* dir_;
};
TempDir* StageLongSheet::dir_ = nullptr;

TEST_F(StageLongSheet, ReportsProgressEvery25000RowsAndAtTheEnd) {
    auto conn = import_test::open_connection();
    Staging run;
    auto staged = run.stage(conn, path());
    ASSERT_TRUE(staged) << staged.error().message;
    EXPECT_EQ(run.progress, (Progress{{25000, 60000}, {50000, 60000}, {60000, 60000}}));
    EXPECT_EQ(staged->row_count, 60000u);
    EXPECT_EQ(staged->suggested_table, "long_sheet");
    EXPECT_EQ(staged->columns[0].suggested_kind, ColumnKind::Integer);
    EXPECT_EQ(staged->columns[1].suggested_kind, ColumnKind::Date);
    const std::string table = staging::staged_ref(staged->staging_id);
    // Staged cells are text, so the cast is needed: compared as text, "9999" would be greater than
    // "60000".
    EXPECT_EQ(import_test::scalar(conn, "SELECT max(CAST(id AS INTEGER)) FROM " + table), "60000");
    EXPECT_EQ(import_test::scalar(conn, "SELECT label FROM " + table + " WHERE id = '59999'"), "row 59999");
    EXPECT_EQ(import_test::scalar(conn, "SELECT day FROM " + table + " WHERE id = '365'"), "2023-03-15");
}

// The cancel command sets the flag and then interrupts the connection; loading stops at the next
// thousand rows and nothing staged survives. The connection serves the next staging as before.
TEST_F(StageLongSheet, CancelMidSheetDropsWhatWasStaged) {
    auto conn = import_test::open_connection();
    Staging run;
    // Runs inside stage(), at the first report. The flag goes up before the interrupt, so whatever
    // the interrupt stops finds the cancellation already stated, and the result must be "Import
    // cancelled" and not an engine error.
    run.on_progress = [&](std::uint64_t) {
        run.cancel.store(true);
        conn.interrupt();
    };
    auto staged = run.stage(conn, path());
    ASSERT_FALSE(staged);
    EXPECT_EQ(staged.error().message, "Import cancelled");
    // The report that triggered the cancellation is the only one. A second entry would mean that
    // loading had gone on to 50000 rows.
    EXPECT_EQ(run.progress, (Progress{{25000, 60000}}));
    EXPECT_EQ(staged_tables(conn), 0);

    // A new object is needed because the flag in run is still raised. The connection is kept on
    // purpose, to show that the earlier interrupt does not carry over into the next staging.
    Staging again;
    auto next = again.stage(conn, fixtures / "typed.xls");
    ASSERT_TRUE(next) << next.error().message;
    EXPECT_EQ(next->row_count, 4u);
}

// An engine that runs out of memory while the rows are written gives the loading message and
// keeps nothing of the staging.
TEST_F(StageLongSheet, LoadingTheEngineCannotFinishLeavesNothing) {
    auto conn = import_test::open_connection();
    // The limit is set after the connection is open and before staging, so that it is the loading
    // that runs short.
    ASSERT_TRUE(conn.execute("SET memory_limit = '300KB'"));
    Staging run;
    auto staged = run.stage(conn, path());
    ASSERT_FALSE(staged);
    EXPECT_TRUE(staged.error().message.starts_with("Failed to finish loading: ")) << staged.error().message;
    // The setting outlives the failed staging, so it is raised again before the counting query,
    // which needs memory of its own.
    ASSERT_TRUE(conn.execute("SET memory_limit = '1GB'"));
    EXPECT_EQ(staged_tables(conn), 0);
}

TEST_F(StageLongSheet, CancelBeforeLoadingCreatesNothing) {
    auto conn = import_test::open_connection();
    Staging run;
    run.cancel.store(true);
    auto staged = run.stage(conn, path());
    ASSERT_FALSE(staged);
    EXPECT_EQ(staged.error().message, "Import cancelled");
    // No report at all may arrive, not even a final one: the flag is seen before any row is
    // counted.
    EXPECT_TRUE(run.progress.empty());
    EXPECT_EQ(staged_tables(conn), 0);
}

// The direct import stages in the folder database and commits with every suggestion.
TEST_F(StageLongSheet, DirectImportOfAWorkbook) {
    auto conn = import_test::open_connection();
    // Takes the name the file would suggest, so the import has to move on to long_sheet_2 and
    // leave this table alone.
    ASSERT_TRUE(conn.execute("CREATE TABLE long_sheet (x INTEGER)"));
    Staging run;
    // Staging::stage wraps only stage_file, so the flag and the recording callback are passed by
    // hand here.
    auto meta =
        import::import_file(conn, path().string(), std::nullopt, run.cancel,
                            [&](std::uint64_t d, std::uint64_t t) { run.progress.emplace_back(d, t); });
    ASSERT_TRUE(meta) << meta.error().message;
    EXPECT_EQ(meta->table, "long_sheet_2");
    EXPECT_EQ(meta->row_count, 60000u);
    ASSERT_EQ(meta->columns.size(), 3u);
    EXPECT_EQ(meta->columns[0].sql_type, "BIGINT");
    EXPECT_EQ(meta->columns[1].sql_type, "DATE");
    EXPECT_EQ(meta->columns[2].sql_type, "VARCHAR");
    EXPECT_EQ(run.progress.back(), (std::pair<std::uint64_t, std::uint64_t>{60000, 60000}));
    // The id is a BIGINT after the import, so it is compared with a number, unlike the quoted text
    // used on the staged table.
    EXPECT_EQ(import_test::scalar(conn, "SELECT day FROM long_sheet_2 WHERE id = 365"), "2023-03-15");
    EXPECT_EQ(staged_tables(conn), 0);

    auto typed = import::import_file(conn, (fixtures / "typed.xlsb").string(), "Offset", run.cancel,
                                     [](std::uint64_t, std::uint64_t) {});
    ASSERT_TRUE(typed) << typed.error().message;
    // The table is named after the file even when a sheet was asked for by name.
    EXPECT_EQ(typed->table, "typed");
    EXPECT_EQ(typed->row_count, 2u);

    // Here only the flag is raised, without an interrupt, so the import has to notice it by
    // itself. A separate object keeps run.cancel untouched.
    Staging cancelled;
    cancelled.on_progress = [&](std::uint64_t) { cancelled.cancel.store(true); };
    auto none = import::import_file(conn, path().string(), std::nullopt, cancelled.cancel,
                                    [&](std::uint64_t d, std::uint64_t) { cancelled.on_progress(d); });
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().message, "Import cancelled");
    EXPECT_EQ(staged_tables(conn), 0);
    // The three are the hand-made long_sheet, long_sheet_2 and typed. A fourth would be left over
    // from the cancelled import.
    EXPECT_EQ(import_test::count(conn, "SELECT count(*) FROM duckdb_tables() WHERE schema_name = 'main'"), 3);
}

TEST(ColumnNames, BlankRepeatedAndTypedHeaderCells) {
    using namespace workbook;
    const struct {
        std::vector<Cell> header;
        // May be larger than the header, when later rows reach further right. The missing cells
        // are treated as blank, so five header cells and seven columns end in col_6 and col_7.
        std::size_t columns;
        // Names are compared without regard to case but keep their own spelling. For "a", "A",
        // "a_2" the second becomes A_2, which already takes a_2, so the third becomes a_2_2. Error
        // cells and cells of only white space, the no-break space included, count as blank.
        Names names;
    } cases[] = {
        {{Text{"Amount"}, Text{"amount"}, Empty{}, Text{"col_3"}},
         4,
         {"Amount", "amount_2", "col_3", "col_3_2"}},
        {{Text{"  Name "}, 2024.0, ErrorValue{"#REF!"}, true}, 4, {"Name", "2024", "col_3", "true"}},
        {{Text{"a"}, Text{"A"}, Text{"a_2"}}, 3, {"a", "A_2", "a_2_2"}},
        {{Text{"x"}, Empty{}, Text{"x"}, Text{"\u00a0\t"}, Text{""}},
         7,
         {"x", "col_2", "x_2", "col_4", "col_5", "col_6", "col_7"}},
        {{DateTime{45000.5, false, DateSystem::Excel1900}, std::int64_t{-3}},
         2,
         {"2023-03-15 12:00:00", "-3"}},
        {{}, 0, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(import::column_names(c.header, c.columns), c.names);
    }
}

// The widest header a sheet can have, every cell the same name: each gets the next number.
TEST(ColumnNames, AWideHeaderOfOneRepeatedName) {
    // With 16384 columns the last name is x_16384: the first cell keeps the bare name, so the
    // number equals the column's position counted from 1.
    const std::vector<workbook::Cell> header(16384, workbook::Cell(workbook::Text{"x"}));
    const Names names = import::column_names(header, header.size());
    ASSERT_EQ(names.size(), 16384u);
    EXPECT_EQ(names[0], "x");
    EXPECT_EQ(names[1], "x_2");
    EXPECT_EQ(names.back(), "x_16384");
}

TEST(CellText, IsTheReadersText) {
    using namespace workbook;
    // The flag in DateTime marks an elapsed value, which stays a number, so 2.0 gives "2" and not
    // a date. A whole serial gives a date without a time, and negative zero loses its sign. An
    // error gives the same text as an empty string, so this text alone cannot decide what is
    // staged as NULL.
    const std::vector<std::pair<Cell, std::string>> cases = {
        {DateTime{45000.5, false, DateSystem::Excel1900}, "2023-03-15 12:00:00"},
        {DateTime{45000, false, DateSystem::Excel1904}, "2027-03-16"},
        {DateTime{2.0, true, DateSystem::Excel1900}, "2"},
        {-0.0, "0"},
        {ErrorValue{"#N/A"}, ""},
        {Text{" kept "}, " kept "},
    };
    for (const auto& [cell, expected] : cases) {
        EXPECT_EQ(import::to_text(cell), expected);
    }
}

} // namespace
