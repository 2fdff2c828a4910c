/*
 * Checks the xlsx reader against three kinds of input: a workbook made by libxlsxwriter, small
 * packages written by hand, and damaged or hostile files. The fixture's tests share one generated
 * file and only read it, while the other tests build their own in a TempDir. Most go through
 * read_sheet and compare ranges, typed cells or display texts, and the refusals also pin the
 * message. The last test feeds random damage and asks for nothing but an answer.
 */
#include "workbook_support.hpp"

#include <xlsxwriter.h>

#include <chrono>

namespace {

using namespace workbook;
using namespace workbook_test;

// Uses at, so a missing row throws and fails the test instead of reading past the end.
std::vector<std::string> texts(const SheetContent& content, std::size_t row) {
    return row_texts(content.rows.at(row));
}

// A workbook the way a spreadsheet application writes one: shared strings, styles with built-in and
// custom number formats, formulas with cached results, a rich string and styled blank cells.
void write_generated(const fs::path& path) {
    lxw_workbook* book = workbook_new(path.c_str());
    lxw_worksheet* data = workbook_add_worksheet(book, "Data 1");
    lxw_worksheet* summary = workbook_add_worksheet(book, "Summary");
    lxw_worksheet* offset = workbook_add_worksheet(book, "Offset");
    lxw_format* datetime = workbook_add_format(book);
    format_set_num_format(datetime, "yyyy-mm-dd hh:mm:ss");
    lxw_format* date = workbook_add_format(book);
    // Number format 14 is a built-in date that has no code in the styles, whereas the other
    // formats are stored as code strings. Both ways of finding a date are thus covered.
    format_set_num_format_index(date, 14);
    lxw_format* elapsed = workbook_add_format(book);
    format_set_num_format(elapsed, "[h]:mm:ss");
    lxw_format* money = workbook_add_format(book);
    format_set_num_format(money, "#,##0.00");
    lxw_format* bold = workbook_add_format(book);
    format_set_bold(bold);

    const char* header[] = {"Amount", "When", "Day", "Elapsed", "Flag", "Label", "Formula"};
    for (lxw_col_t c = 0; c < 7; ++c) {
        worksheet_write_string(data, 0, c, header[c], nullptr);
    }
    // The values cover one form each: a whole number under a money format, a serial with a time of
    // day (45000.5 is noon on 2023-03-15), a bare date, and an elapsed time of one and a half
    // days.
    worksheet_write_number(data, 1, 0, 42.0, money);
    worksheet_write_number(data, 1, 1, 45000.5, datetime);
    worksheet_write_number(data, 1, 2, 45000, date);
    worksheet_write_number(data, 1, 3, 1.5, elapsed);
    worksheet_write_boolean(data, 1, 4, 1, nullptr);
    worksheet_write_string(data, 1, 5, "  spaced  ", nullptr);
    // The last argument is the cached result stored beside the formula. It is what the reader is
    // expected to return, since the tests look for abc and not for the formula.
    worksheet_write_formula_str(data, 1, 6, "=\"ab\"&\"c\"", nullptr, "abc");
    // This number lies beyond the 64-bit integer range, and 1e-7 below is very small. Both must
    // print as plain digits without an exponent.
    worksheet_write_number(data, 2, 0, 1e20, nullptr);
    // Serial 60 is the 29th of February 1900, a day that never existed but that the 1900 date
    // system counts.
    worksheet_write_number(data, 2, 1, 60, date);
    worksheet_write_number(data, 2, 3, 2.0, elapsed);
    worksheet_write_boolean(data, 2, 4, 0, nullptr);
    worksheet_write_string(data, 2, 5, "", nullptr);
    worksheet_write_formula_num(data, 2, 6, "=1+1", nullptr, 2);
    worksheet_write_number(data, 3, 0, 1e-7, nullptr);
    char rich[] = "rich ", text[] = "text";
    lxw_rich_string_tuple run1 = {.format = bold, .string = rich};
    lxw_rich_string_tuple run2 = {.format = nullptr, .string = text};
    // The null pointer ends the list of runs.
    lxw_rich_string_tuple* runs[] = {&run1, &run2, nullptr};
    worksheet_write_rich_string(data, 3, 5, runs, nullptr);
    // Formatted blanks beyond the data must not widen the range.
    worksheet_write_blank(data, 9, 9, bold);
    worksheet_write_blank(data, 3, 8, bold);

    worksheet_write_string(summary, 0, 0, "only", nullptr);
    // This sheet starts at C5 and leaves row 6 without cells, so it shows both a range that does
    // not begin at A1 and a gap inside one.
    worksheet_write_string(offset, 4, 2, "Header C5", nullptr);
    worksheet_write_string(offset, 4, 3, "D5", nullptr);
    worksheet_write_number(offset, 6, 3, 7, nullptr);
    ASSERT_EQ(workbook_close(book), LXW_NO_ERROR);
}

// The workbook is written once for the whole suite and shared through a static pointer, so its
// tests may read the file but must not change it.
class XlsxGenerated : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir();
        write_generated(dir_->file("generated.xlsx"));
    }
    // Deleting the TempDir also removes the generated file, so no path may be used after the suite
    // ends.
    static void TearDownTestSuite() { delete dir_; }
    static fs::path path() { return dir_->file("generated.xlsx"); }
    static TempDir* dir_;
};
TempDir* XlsxGenerated::dir_ = nullptr;

TEST_F(XlsxGenerated, ListsSheetsInWorkbookOrder) {
    auto book = open(path());
    ASSERT_TRUE(book) << book.error();
    EXPECT_EQ((*book)->sheet_names(), (std::vector<std::string>{"Data 1", "Summary", "Offset"}));
}

// Compares some cells by type and whole rows by text, because a text alone cannot tell the number
// 42 from the string 42.
TEST_F(XlsxGenerated, CellsArriveTyped) {
    auto content = read_sheet(path(), 0);
    ASSERT_TRUE(content) << content.error();
    // Four rows and seven columns: the styled blanks in I4 and J10 lie outside and do not count.
    EXPECT_EQ(content->range, (UsedRange{0, 0, 4, 7}));
    ASSERT_EQ(content->rows.size(), 4u);
    const auto& row1 = content->rows[1];
    EXPECT_EQ(row1[0], Cell(std::int64_t{42}));
    EXPECT_EQ(row1[1], Cell(DateTime{45000.5, false, DateSystem::Excel1900}));
    // The flag in the middle marks an elapsed time. It comes from the [h]:mm:ss format alone,
    // since the stored value is a plain number like the others, and its text is the bare 1.5.
    EXPECT_EQ(row1[3], Cell(DateTime{1.5, true, DateSystem::Excel1900}));
    EXPECT_EQ(row1[4], Cell(true));
    EXPECT_EQ(row1[6], Cell(Text{"abc"}));
    EXPECT_EQ(texts(*content, 0),
              (std::vector<std::string>{"Amount", "When", "Day", "Elapsed", "Flag", "Label", "Formula"}));
    EXPECT_EQ(texts(*content, 1), (std::vector<std::string>{"42", "2023-03-15 12:00:00", "2023-03-15", "1.5",
                                                            "true", "  spaced  ", "abc"}));
    EXPECT_EQ(texts(*content, 2),
              (std::vector<std::string>{"100000000000000000000", "1900-02-29", "", "2", "false", "", "2"}));
    // C3 was never written, so it arrives as Empty, distinct from a string of no characters.
    EXPECT_EQ(content->rows[2][2], Cell(Empty{}));
    EXPECT_EQ(texts(*content, 3), (std::vector<std::string>{"0.0000001", "", "", "", "", "rich text", ""}));
}

TEST_F(XlsxGenerated, RangeStartsAtTheFirstCell) {
    auto content = read_sheet(path(), 2);
    ASSERT_TRUE(content) << content.error();
    // Row 4 and column 2 counted from zero are C5, and three rows by two columns reach D7. The row
    // in between is delivered as two empty cells.
    EXPECT_EQ(content->range, (UsedRange{4, 2, 3, 2}));
    ASSERT_EQ(content->rows.size(), 3u);
    EXPECT_EQ(texts(*content, 0), (std::vector<std::string>{"Header C5", "D5"}));
    EXPECT_EQ(texts(*content, 1), (std::vector<std::string>{"", ""}));
    EXPECT_EQ(texts(*content, 2), (std::vector<std::string>{"", "7"}));
}

TEST(Xlsx, HandWrittenCellTypes) {
    TempDir dir;
    const fs::path path = dir.file("types.xlsm");
    // The s attribute of a cell counts only the entries of cellXfs, so s="1" means format 164 and
    // s="2" means 165. The entry in cellStyleXfs is a trap: if it were counted too, each index
    // would be off by one.
    const std::string styles =
        "<numFmts count=\"2\"><numFmt numFmtId=\"164\" formatCode=\"[h]:mm\"/>"
        "<numFmt numFmtId=\"165\" formatCode=\"dd/mm/yyyy\"/></numFmts>"
        "<cellStyleXfs><xf numFmtId=\"165\"/></cellStyleXfs>"
        "<cellXfs><xf numFmtId=\"0\"/><xf numFmtId=\"164\"/><xf numFmtId=\"165\"/></cellXfs>";
    // The third row and its cells carry no references, so their places follow from order: after
    // row 2 comes row 3, and its cells start at column A. Row 4 is absent from the XML.
    const std::string rows =
        "<row r=\"1\"><c r=\"A1\" t=\"e\"><f>1/0</f><v>#DIV/0!</v></c><c r=\"B1\" t=\"e\"><v>#N/A</v></c>"
        "<c r=\"C1\" t=\"inlineStr\"><is><t>inline</t></is></c>"
        "<c r=\"D1\" t=\"inlineStr\"><is><r><t>in</t></r><r><t xml:space=\"preserve\">line "
        "</t></r></is></c></row>"
        "<row r=\"2\"><c r=\"A2\" t=\"d\"><v>2023-03-15T12:00:00</v></c><c r=\"B2\" t=\"d\"><v>soon</v></c>"
        "<c r=\"C2\" s=\"1\"><v>1.25</v></c><c r=\"D2\" s=\"2\"><v>45000</v></c></row>"
        "<row><c t=\"s\"><v>0</v></c><c t=\"s\"><v>1</v></c><c t=\"str\"><v></v></c><c "
        "t=\"b\"><v>0</v></c></row>"
        "<row r=\"5\"><c r=\"A5\" s=\"2\"><v>-3</v></c><c r=\"B5\"><v>9007199254740993</v></c>"
        "<c r=\"C5\"><v>2.5E-3</v></c><c r=\"D5\" t=\"s\"><v>2</v></c></row>";
    // The first string is made of two runs plus a phonetic guide that must not show up in the
    // text. The second holds the escape _x000D_, which stands for a carriage return.
    write_zip(path, xlsx_parts({{"Types", rows}},
                               {"<r><t>Rich</t></r><r><rPr><b/></rPr><t xml:space=\"preserve\"> run</t></r>"
                                "<rPh sb=\"0\" eb=\"1\"><t>PHONETIC</t></rPh>",
                                "line_x000D_break", ""},
                               styles));
    auto content = read_sheet(path);
    ASSERT_TRUE(content) << content.error();
    EXPECT_EQ(content->range, (UsedRange{0, 0, 5, 4}));
    const auto& r = content->rows;
    EXPECT_EQ(r[0][0], Cell(ErrorValue{"#DIV/0!"}));
    EXPECT_EQ(r[0][1], Cell(ErrorValue{"#N/A"}));
    EXPECT_EQ(r[0][2], Cell(Text{"inline"}));
    EXPECT_EQ(r[0][3], Cell(Text{"inline "}));
    // A date cell with valid ISO text becomes the serial 45000.5. One that cannot be parsed, like
    // soon, keeps its text as IsoDateTime instead of failing the sheet.
    EXPECT_EQ(r[1][0], Cell(DateTime{45000.5, false, DateSystem::Excel1900}));
    EXPECT_EQ(r[1][1], Cell(IsoDateTime{"soon"}));
    EXPECT_EQ(r[1][2], Cell(DateTime{1.25, true, DateSystem::Excel1900}));
    EXPECT_EQ(to_text(r[1][3]), "2023-03-15");
    EXPECT_EQ(r[2][0], Cell(Text{"Rich run"}));
    EXPECT_EQ(r[2][1], Cell(Text{"line\rbreak"}));
    // An empty value in a cell of type str is an empty text, not an empty cell.
    EXPECT_EQ(r[2][2], Cell(Text{""}));
    EXPECT_EQ(r[2][3], Cell(false));
    // The absent row 4 is filled in, so the rows keep their distance from the first one.
    EXPECT_EQ(texts(*content, 3), (std::vector<std::string>{"", "", "", ""}));
    EXPECT_EQ(to_text(r[4][0]), "1899-12-27") << "a serial below zero counts back from 1899-12-30";
    // This is 2 to the power of 53 plus 1, the first whole number a double cannot hold. It arrives
    // exact only if integers are not read through floating point.
    EXPECT_EQ(r[4][1], Cell(std::int64_t{9007199254740993}));
    EXPECT_EQ(to_text(r[4][2]), "0.0025");
    EXPECT_EQ(r[4][3], Cell(Text{""}));
}

// The same serial means a later day here because the 1904 system starts 1462 days after the 1900
// one: 45000 is 2023-03-15 there and 2027-03-16 here.
TEST(Xlsx, Date1904System) {
    TempDir dir;
    const fs::path path = dir.file("mac.xlsx");
    write_zip(path, xlsx_parts({{"S", "<row r=\"1\"><c r=\"A1\" s=\"1\"><v>45000</v></c></row>"}}, {},
                               "<cellXfs><xf numFmtId=\"0\"/><xf numFmtId=\"14\"/></cellXfs>", true));
    auto content = read_sheet(path);
    ASSERT_TRUE(content) << content.error();
    EXPECT_EQ(content->rows[0][0], Cell(DateTime{45000, false, DateSystem::Excel1904}));
    EXPECT_EQ(to_text(content->rows[0][0]), "2027-03-16");
}

// Cells without a value do not make a range, whether they carry only a style or an empty value
// element. The second sheet has no rows at all, and both have to look the same to the caller.
TEST(Xlsx, EmptySheetHasAnEmptyRange) {
    TempDir dir;
    const fs::path path = dir.file("empty.xlsx");
    write_zip(path, xlsx_parts(
                        {{"Blank", "<row r=\"3\"><c r=\"B3\" s=\"1\"/><c r=\"C3\" t=\"n\"><v></v></c></row>"},
                         {"Nothing", ""}}));
    for (std::size_t i = 0; i < 2; ++i) {
        auto content = read_sheet(path, i);
        ASSERT_TRUE(content) << content.error();
        EXPECT_TRUE(content->range.empty());
        EXPECT_TRUE(content->rows.empty());
    }
}

// Most cases sit just past a limit or break one rule. The last column is XFD, so XFE1 is one too
// far, and the last row is 1048576. The string table passed below has a single entry, so index 7
// points past it.
TEST(Xlsx, DamagedContentIsRefusedWithAReason) {
    const struct {
        const char* what;
        std::string rows;
        const char* error;
    } cases[] = {
        {"shared string past the table", "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>7</v></c></row>",
         "cell A1 refers to a shared string that does not exist"},
        {"number that is not one", "<row r=\"1\"><c r=\"B1\"><v>12abc</v></c></row>",
         "cell B1 holds '12abc', which is not a number"},
        {"bad boolean", "<row r=\"1\"><c r=\"A1\" t=\"b\"><v>2</v></c></row>",
         "cell A1 holds '2', which is not a boolean"},
        {"reference beyond the sheet", "<row r=\"1\"><c r=\"XFE1\"><v>1</v></c></row>",
         "invalid cell reference 'XFE1'"},
        {"row beyond the sheet", "<row r=\"1048577\"><c><v>1</v></c></row>", "invalid row number '1048577'"},
        {"rows out of order", "<row r=\"2\"><c><v>1</v></c></row><row r=\"1\"><c><v>1</v></c></row>",
         "rows are stored out of order (row 1)"},
        {"unclosed element", "<row r=\"1\"><c><v>1</v></c>", "malformed XML"},
    };
    TempDir dir;
    for (const auto& c : cases) {
        const fs::path path = dir.file("bad.xlsx");
        fs::remove(path);
        write_zip(path, xlsx_parts({{"S", c.rows}}, {"x"}));
        auto content = read_sheet(path);
        ASSERT_FALSE(content) << c.what;
        // Compares only the start of the message, so a parser may add its own detail after it.
        EXPECT_TRUE(content.error().starts_with(c.error)) << c.what << ": " << content.error();
    }
}

TEST(Xlsx, EntityExpansionIsRefused) {
    TempDir dir;
    const fs::path path = dir.file("laughs.xlsx");
    Parts parts = xlsx_parts({{"S", ""}});
    // Swaps the workbook part of an otherwise good package. Expanded, the name would be only five
    // times ten characters, so the refusal has to rest on the document type declaration itself and
    // not on the size of the result.
    for (auto& [name, data] : parts) {
        if (name == "xl/workbook.xml") {
            data = "<?xml version=\"1.0\"?><!DOCTYPE w [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b "
                   "\"&a;&a;&a;&a;&a;\">]>"
                   "<workbook><sheets><sheet name=\"&b;\" r:id=\"rId1\"/></sheets></workbook>";
        }
    }
    write_zip(path, parts);
    auto book = open(path);
    ASSERT_FALSE(book);
    EXPECT_EQ(book.error(), "workbook: the XML declares a document type, which packages never do");
}

// Patches the uncompressed size of the named part in both zip headers.
std::string with_declared_size(std::string zip, const std::string& part, std::uint32_t size) {
    // Writes the size as four bytes, lowest first, the byte order of zip headers.
    auto put32 = [&](std::size_t at) {
        for (int k = 0; k < 4; ++k) {
            zip[at + static_cast<std::size_t>(k)] = static_cast<char>((size >> (8 * k)) & 0xFF);
        }
    };
    // The part's name follows each of its headers, so the header is found by stepping back from
    // the name: 30 bytes for the local one and 46 for the one in the central directory. The size
    // fields lie at offsets 22 and 24. The signature check skips other places where the name
    // occurs, and the test on at keeps the subtraction from wrapping.
    for (std::size_t at = 0; (at = zip.find(part, at)) != std::string::npos; at += part.size()) {
        if (at >= 30 && zip.compare(at - 30, 4, "PK\x03\x04") == 0) {
            put32(at - 30 + 22);
        }
        if (at >= 46 && zip.compare(at - 46, 4, "PK\x01\x02") == 0) {
            put32(at - 46 + 24);
        }
    }
    return zip;
}

TEST(Xlsx, InflatedSizesAreBounded) {
    TempDir dir;
    const fs::path source = dir.file("source.xlsx");
    std::string rows;
    for (int r = 1; r <= 200; ++r) {
        rows += "<row r=\"" + std::to_string(r) + "\"><c><v>" + std::to_string(r) + "</v></c></row>";
    }
    write_zip(source, xlsx_parts({{"S", rows}}));
    const std::string bytes = read_file(source);
    // The first size is 256 bytes short of 4 GiB and must be refused for what it declares. The
    // second declares 100 bytes for a sheet of 200 rows, so the real data runs past it. There only
    // the part's name is pinned, not the reason.
    const struct {
        const char* what;
        std::uint32_t declared;
        const char* error;
    } cases[] = {
        {"a sheet declaring nearly 4 GiB", 0xFFFFFF00u, "part 'xl/worksheets/sheet1.xml' is too large"},
        {"a sheet inflating past what it declares", 100, "part 'xl/worksheets/sheet1.xml'"},
    };
    for (const auto& c : cases) {
        const fs::path path = dir.file("bomb.xlsx");
        write_file(path, with_declared_size(bytes, "xl/worksheets/sheet1.xml", c.declared));
        auto content = read_sheet(path);
        ASSERT_FALSE(content) << c.what;
        EXPECT_TRUE(content.error().starts_with(c.error)) << c.what << ": " << content.error();
    }
}

// The second case is 512 bytes long, and its first eight are enough to earn the message that
// mentions encryption. An empty file and plain text get the shorter one.
TEST(Xlsx, NotAPackage) {
    TempDir dir;
    const struct {
        const char* what;
        std::string bytes;
        const char* error;
    } cases[] = {
        {"text named .xlsx", "a,b,c\n1,2,3\n", "not a zip package"},
        {"encrypted package", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(504, '\0'),
         "the file is encrypted (password-protected) or is not a zip package"},
        {"empty file", "", "not a zip package"},
    };
    for (const auto& c : cases) {
        const fs::path path = dir.file("book.xlsx");
        write_file(path, c.bytes);
        auto book = open(path);
        ASSERT_FALSE(book) << c.what;
        EXPECT_EQ(book.error(), c.error) << c.what;
    }
    // A sound zip without a workbook fails later than the cases above, at the search for the
    // workbook part, and has its own message.
    write_zip(dir.file("nobook.xlsx"), {{"hello.txt", "hi"}});
    auto book = open(dir.file("nobook.xlsx"));
    ASSERT_FALSE(book);
    EXPECT_EQ(book.error(), "the package has no workbook part");
}

// The two helpers nest: sheet_error puts the sheet's name before the reason, and could_not_read
// sets the result in brackets after the path.
TEST(Xlsx, MessagesCarryThePathAndTheReason) {
    EXPECT_EQ(could_not_read("in/book.xlsx", sheet_error("Data", "not a zip package")),
              "Could not read 'in/book.xlsx'. The file may be corrupt, password-protected, or not really the "
              "format "
              "its extension says (sheet 'Data': not a zip package)");
}

// Random damage to the file and to its parts (re-zipped so that checksums hold and the XML readers
// see the damage) must always end in an answer.
TEST(Xlsx, RandomCorruptionNeverCrashes) {
    TempDir dir;
    const fs::path source = dir.file("source.xlsx");
    // This test writes its own copy of the generated workbook and does not depend on the fixture's
    // shared file.
    write_generated(source);
    const std::string bytes = read_file(source);
    const fs::path target = dir.file("damaged.xlsx");
    std::mt19937 rng(20240601);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(600);
    int runs = 0;
    // Runs for 600 milliseconds but at least 50 times, so slow machines still do a fixed minimum.
    // The second loop is bounded the same way.
    while (std::chrono::steady_clock::now() < deadline || runs < 50) {
        write_file(target, mutate(bytes, rng));
        read_everything(target);
        ++runs;
    }
    // A small package that still holds shared, inline, error, boolean and styled cells and a
    // skipped row, so a single mutation is likely to hit something the reader interprets.
    Parts parts = xlsx_parts(
        {{"S", "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" s=\"1\"><v>45000.5</v></c>"
               "<c r=\"C1\" t=\"b\"><v>1</v></c></row><row r=\"3\"><c r=\"B3\" t=\"e\"><v>#N/A</v></c>"
               "<c r=\"D3\" t=\"inlineStr\"><is><t>x</t></is></c></row>"}},
        {"a", "<r><t>b</t></r>"},
        "<numFmts><numFmt numFmtId=\"164\" formatCode=\"[h]\"/></numFmts>"
        "<cellXfs><xf numFmtId=\"0\"/><xf numFmtId=\"164\"/></cellXfs>");
    const auto part_deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
    for (int k = 0; std::chrono::steady_clock::now() < part_deadline || k < 50; ++k) {
        // Each round starts from the intact parts, so damage does not pile up. The victim may be
        // any part, including relationships, strings and styles, not just the sheet.
        Parts damaged = parts;
        auto& victim = damaged[rng() % damaged.size()].second;
        victim = mutate(victim, rng);
        fs::remove(target);
        write_zip(target, damaged);
        read_everything(target);
    }
}

} // namespace
