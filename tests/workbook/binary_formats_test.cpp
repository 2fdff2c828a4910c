/*
 * Checks the readers for xls, xlsb and ods workbooks against generated fixtures and hand-made
 * records. The fixture test compares the same sheets across formats, and the record tests write
 * one workbook each and compare typed cells as well as texts, since several kinds of cell share
 * the empty text. The refusal tests expect an exact error message for each kind of damage. The
 * cell and style helpers feed both the record tests and the random corruption test, so a change to
 * them affects both.
 */
#include "binary_builders.hpp"

#include <chrono>

namespace {

using namespace workbook;
using namespace workbook_test;

const fs::path fixtures = fs::path(TESSRA_FIXTURES) / "workbook";

using Texts = std::vector<std::string>;

// The generated workbooks hold the same sheets in every format; what each format keeps differs only
// where the format itself has no such cell (OpenDocument has no error cells and keeps these dates as
// plain numbers because the generator writes them so).
TEST(WorkbookFixtures, EveryFormatReadsTheSameSheets) {
    // Both 1900-system and 1904-system files store the same serials, so their dates lie 1462 days
    // apart: 45000.5 reads as noon on 2023-03-15 in one and on 2027-03-16 in the other. Serial 60
    // is the 29 February 1900 that exists only in the 1900 system; in the 1904 system it is
    // 1904-03-01.
    const Texts header{"Amount", "When", "Day", "Elapsed", "Flag", "Label", "Problem"};
    const struct {
        const char* file;
        std::vector<Texts> rows;
    } cases[] = {
        {"typed.xls",
         {header,
          {"42", "2023-03-15 12:00:00", "2023-03-15", "1.5", "true", "  spaced  ", ""},
          {"100000000000000000000", "1900-02-29", "", "2", "false", "", ""},
          {"0.0000001", "2023-03-15 08:05:09.120", "", "", "", "second", ""},
          {"-123456789", "0.125", "", "", "", "", ""}}},
        {"mac1904.xls",
         {header,
          {"42", "2027-03-16 12:00:00", "2027-03-16", "1.5", "true", "  spaced  ", ""},
          {"100000000000000000000", "1904-03-01", "", "2", "false", "", ""},
          {"0.0000001", "2027-03-16 08:05:09.120", "", "", "", "second", ""},
          {"-123456789", "0.125", "", "", "", "", ""}}},
        {"typed.xlsb",
         {header,
          {"42", "2023-03-15 12:00:00", "2023-03-15", "1.5", "true", "  spaced  ", ""},
          {"100000000000000000000", "1900-02-29", "", "2", "false", "", ""},
          {"0.0000001", "2023-03-15 08:05:09.120", "", "", "", "second", ""},
          {"-123456789", "0.125", "", "", "", "", ""}}},
        {"typed.ods",
         {header,
          {"42", "45000.5", "45000", "1.5", "true", "  spaced  ", ""},
          {"100000000000000000000", "60", "", "2", "false", "", ""},
          {"0.0000001", "45000.33691111111", "", "", "", "second", ""},
          {"-123456789", "0.125", "", "", "", "", ""}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        auto book = open(fixtures / c.file);
        ASSERT_TRUE(book) << book.error();
        EXPECT_EQ((*book)->sheet_names(), (Texts{"Data 1", "Summary", "Offset"}));
        auto data = read_sheet(**book, 0);
        ASSERT_TRUE(data) << data.error();
        // The fields are first row, first column, row count and column count, with rows and
        // columns counted from zero.
        EXPECT_EQ(data->range, (UsedRange{0, 0, 5, 7}));
        ASSERT_EQ(data->rows.size(), c.rows.size());
        for (std::size_t r = 0; r < c.rows.size(); ++r) {
            EXPECT_EQ(row_texts(data->rows[r]), c.rows[r]) << "row " << r;
        }
        // Empty strings, empty cells and errors all have the text "", so the row comparison above
        // cannot tell them apart and the cells are compared directly.
        EXPECT_EQ(data->rows[2][5], Cell(Text{""})) << "an empty string stays a string";
        EXPECT_EQ(data->rows[3][2], Cell(Empty{}));
        if (std::string_view(c.file) != "typed.ods") {
            EXPECT_EQ(data->rows[1][6], Cell(ErrorValue{"#DIV/0!"}));
            EXPECT_EQ(data->rows[2][6], Cell(ErrorValue{"#N/A"}));
        }
        auto offset = read_sheet(**book, 2);
        ASSERT_TRUE(offset) << offset.error();
        // The used range starts at cell C5, so row 4 and column 2, and rows[0] is the sheet's
        // fifth row rather than its first.
        EXPECT_EQ(offset->range, (UsedRange{4, 2, 3, 2}));
        EXPECT_EQ(row_texts(offset->rows[0]), (Texts{"Header C5", "D5"}));
        EXPECT_EQ(row_texts(offset->rows[2]), (Texts{"", "7"}));
    }
}

// BIFF8 records that the generator never writes: RK and MULRK numbers, formulas with every kind of
// result, a shared string split across a CONTINUE record with a change of character width.
std::string xls_globals(bool date1904, const std::string& extra = {}) {
    // The second shared string announces 10 + 4 = 14 characters but has only "Continued-" in its
    // first record. The CONTINUE record opens with a new flag byte, 1 for 16-bit characters,
    // followed by the last four. The third string is empty and follows in the same CONTINUE
    // record.
    const std::string first_part = "Continued-";
    Bytes sst;
    sst.u32(3).u32(3);
    sst.raw(short_string("plain"));
    sst.u16(static_cast<std::uint32_t>(first_part.size() + 4)).u8(0).raw(first_part);
    Bytes cont;
    cont.u8(1).wide("wide");
    cont.raw(short_string(""));
    // The three XF records get the indexes 0, 1 and 2 by their order, and cells refer to them by
    // that number: 0 is a plain number, 1 a date and 2 the elapsed time [h]:mm. Reordering them
    // would change the type of the cells. The extra records go before everything else in the
    // globals.
    return extra + biff(0x0022, Bytes().u16(date1904 ? 1 : 0).str()) +
           biff(0x041E, Bytes().u16(164).raw(short_string("[h]:mm")).str()) + biff_xf(0) + biff_xf(14) +
           biff_xf(164) + biff(0x00FC, sst.str()) + biff(0x003C, cont.str());
}

std::string xls_cells() {
    // An RK number keeps its value above two flag bits: bit 1 marks an integer and bit 0 asks for
    // a division by 100. So 42 is stored as 42 * 4 + 2 = 170, and 123 with bit 0 added reads as
    // 1.23. The cast comes before the shift so that negative values shift as unsigned.
    auto rk_int = [](std::int32_t v) { return static_cast<std::uint32_t>(v) << 2 | 2u; };
    std::string cells;
    cells += biff(0x00FD, cell_head(0, 0, 0) + Bytes().u32(0).str());
    cells += biff(0x00FD, cell_head(0, 1, 0) + Bytes().u32(1).str());
    cells += biff(0x0204, cell_head(0, 2, 0) + short_string("label"));
    cells += biff(0x027E, cell_head(1, 0, 0) + Bytes().u32(rk_int(42)).str());
    cells += biff(0x027E, cell_head(1, 1, 0) + Bytes().u32(rk_int(123) | 1u).str());
    cells += biff(0x027E, cell_head(1, 2, 1) + Bytes().u32(rk_int(45000)).str());
    // One record for several neighbouring cells: the row, the first column, a style and RK number
    // per cell, then the last column. Here row 2 gets -7, 0.36 and 9 in columns 1 to 3, the middle
    // one with the elapsed-time style.
    cells += biff(0x00BD, Bytes()
                              .u16(2)
                              .u16(1)
                              .u16(0)
                              .u32(rk_int(-7))
                              .u16(2)
                              .u32(rk_int(36) | 1u)
                              .u16(0)
                              .u32(rk_int(9))
                              .u16(3)
                              .str());
    cells += biff(0x0203, cell_head(3, 0, 1) + Bytes().f64(45000.5).str());
    // A numeric formula result takes all eight value bytes. The zeros after it are flags, an
    // unused field and a token length of zero, so the formula itself is empty.
    cells += biff(0x0006, cell_head(3, 1, 0) + Bytes().f64(2.5).u16(0).u32(0).u16(0).str());
    // When the last two value bytes are FFFF, the result is not a number and the first byte gives
    // its kind. Kind 0 is a string whose text is in the STRING record that follows, so the next
    // append must stay directly behind this one.
    cells += biff(0x0006, cell_head(3, 2, 0) +
                              Bytes().u8(0).raw(std::string(5, '\0')).u16(0xFFFF).u16(0).u32(0).u16(0).str());
    cells += biff(0x0207, short_string("from formula"));
    // Kind 1 is a boolean, with its value in the third byte.
    cells +=
        biff(0x0006,
             cell_head(3, 3, 0) +
                 Bytes().u8(1).u8(0).u8(1).raw(std::string(3, '\0')).u16(0xFFFF).u16(0).u32(0).u16(0).str());
    // Kind 2 is an error, with its code in the third byte: 2A reads as #N/A.
    cells += biff(
        0x0006,
        cell_head(4, 0, 0) +
            Bytes().u8(2).u8(0).u8(0x2A).raw(std::string(3, '\0')).u16(0xFFFF).u16(0).u32(0).u16(0).str());
    // Kind 3 is an empty string, so no text record follows; the test expects a Text cell here and
    // not an empty one.
    cells += biff(0x0006, cell_head(4, 1, 0) +
                              Bytes().u8(3).raw(std::string(5, '\0')).u16(0xFFFF).u16(0).u32(0).u16(0).str());
    // This record holds an error or a boolean, told apart by its second byte: 7 with a 1 is
    // #DIV/0!, and the 0 with a 0 in the next record is false.
    cells += biff(0x0205, cell_head(4, 2, 0) + Bytes().u8(0x07).u8(1).str());
    cells += biff(0x0205, cell_head(4, 3, 0) + Bytes().u8(0).u8(0).str());
    // Refers to the empty shared string. As the cell furthest right and furthest down, it also
    // sets the used range to five rows and five columns.
    cells += biff(0x00FD, cell_head(4, 4, 0) + Bytes().u32(2).str());
    return cells;
}

TEST(Xls, BiffRecordsOfEveryKind) {
    TempDir dir;
    // The extension is in capitals, so the test also requires that open accepts it in that form.
    const fs::path path = dir.file("records.XLS");
    write_file(path,
               compound_file(biff_workbook(xls_globals(false), {{"Records", xls_cells()}, {"Empty", ""}})));
    auto book = open(path);
    ASSERT_TRUE(book) << book.error();
    EXPECT_EQ((*book)->sheet_names(), (Texts{"Records", "Empty"}));
    auto content = read_sheet(**book, 0);
    ASSERT_TRUE(content) << content.error();
    EXPECT_EQ(content->range, (UsedRange{0, 0, 5, 5}));
    const auto& r = content->rows;
    EXPECT_EQ(r[0][1], Cell(Text{"Continued-wide"}));
    // An undivided RK integer comes back as an integer cell, while the divided one below becomes a
    // double.
    EXPECT_EQ(r[1][0], Cell(std::int64_t{42}));
    EXPECT_EQ(r[1][1], Cell(1.23));
    // The record holds the bare number 45000; only the style index 1 turns it into a date.
    EXPECT_EQ(r[1][2], Cell(DateTime{45000, false, DateSystem::Excel1900}));
    EXPECT_EQ(r[2][1], Cell(std::int64_t{-7}));
    EXPECT_EQ(r[2][2], Cell(DateTime{0.36, true, DateSystem::Excel1900}));
    EXPECT_EQ(r[2][3], Cell(std::int64_t{9}));
    EXPECT_EQ(r[4][0], Cell(ErrorValue{"#N/A"}));
    EXPECT_EQ(r[4][2], Cell(ErrorValue{"#DIV/0!"}));
    EXPECT_EQ(row_texts(r[0]), (Texts{"plain", "Continued-wide", "label", "", ""}));
    EXPECT_EQ(row_texts(r[1]), (Texts{"42", "1.23", "2023-03-15", "", ""}));
    EXPECT_EQ(row_texts(r[2]), (Texts{"", "-7", "0.36", "9", ""}));
    EXPECT_EQ(row_texts(r[3]), (Texts{"2023-03-15 12:00:00", "2.5", "from formula", "true", ""}));
    EXPECT_EQ(row_texts(r[4]), (Texts{"", "", "", "false", ""}));
    // The empty formula string and the empty shared string must stay text, although their texts
    // above look like those of missing cells.
    EXPECT_EQ(r[4][1], Cell(Text{""}));
    EXPECT_EQ(r[4][4], Cell(Text{""}));
    auto empty = read_sheet(**book, 1);
    ASSERT_TRUE(empty) << empty.error();
    // A sheet without cell records is still readable and reports an empty range instead of an
    // error.
    EXPECT_TRUE(empty->range.empty());
}

TEST(Xls, RefusesWhatItCannotRead) {
    TempDir dir;
    // Each case breaks one thing. The overlong record claims 65535 bytes in a stream padded to
    // just 4096, and shared string 99 is asked of a table of three. The truncated file is cut at
    // byte 1500, inside the directory sector that ends at 1536: the entry for the Workbook stream
    // survives, but none of its data does.
    const struct {
        const char* what;
        std::string bytes;
        const char* error;
    } cases[] = {
        {"password-protected",
         compound_file(biff_workbook(xls_globals(false, biff(0x002F, std::string(54, 'x'))), {{"S", ""}})),
         "the workbook is encrypted (password-protected)"},
        {"sheet record past the end",
         compound_file(biff_workbook(xls_globals(false),
                                     {{"S", biff(0x0203, cell_head(0, 0, 0) + Bytes().f64(1).str()) +
                                                Bytes().u16(0x0203).u16(0xFFFF).str()}})),
         "record 515 runs past the end of the workbook stream"},
        {"shared string out of range",
         compound_file(biff_workbook(xls_globals(false),
                                     {{"S", biff(0x00FD, cell_head(0, 0, 0) + Bytes().u32(99).str())}})),
         "a cell refers to a shared string that does not exist"},
        {"not a compound file", "PK\x03\x04 this is a zip" + std::string(600, ' '),
         "not an Excel 97-2003 workbook (no compound file signature)"},
        {"truncated container",
         compound_file(biff_workbook(xls_globals(false), {{"S", xls_cells()}})).substr(0, 1500),
         "the 'Workbook' stream claims more bytes than the file holds"},
    };
    for (const auto& c : cases) {
        const fs::path path = dir.file("bad.xls");
        write_file(path, c.bytes);
        auto content = read_sheet(path);
        ASSERT_FALSE(content) << c.what;
        EXPECT_EQ(content.error(), c.error) << c.what;
    }
}

std::string xlsb_styles() {
    // Mirrors the styles of the xls test: index 0 is a plain number, 1 a date and 2 the elapsed
    // time of format 164. The count of 3 has to match the XF records that follow it.
    return brt(44, Bytes().u16(164).str() + wide_string("[h]:mm")) + brt(617, Bytes().u32(3).str()) +
           brt(47, Bytes().u16(0).u16(0).raw(std::string(12, '\0')).str()) +
           brt(47, Bytes().u16(0).u16(14).raw(std::string(12, '\0')).str()) +
           brt(47, Bytes().u16(0).u16(164).raw(std::string(12, '\0')).str()) + brt(618, "");
}

std::string xlsb_cells() {
    // Rows 1 and 3 are written and row 2 is left out, to show that the reader fills the gap. The
    // RK number 150 << 2 | 3 has both flag bits set, so it reads as 150 / 100 = 1.5, and style 2
    // makes it a duration. Row 3 holds a formula's text, error and boolean results and a rich
    // string, whose flag byte comes before the text and whose count of formatting runs comes after
    // it.
    return row_header(1) + brt(7, cell_prefix(2, 0) + Bytes().u32(0).str()) +
           brt(5, cell_prefix(3, 1) + Bytes().f64(45000).str()) +
           brt(2, cell_prefix(4, 2) + Bytes().u32(150 << 2 | 3).str()) + row_header(3) +
           brt(8, cell_prefix(2, 0) + wide_string("formula text") + Bytes().u16(0).str()) +
           brt(11, cell_prefix(3, 0) + Bytes().u8(0x17).str()) +
           brt(10, cell_prefix(4, 0) + Bytes().u8(1).str()) +
           brt(62, cell_prefix(5, 0) + Bytes().u8(1).str() + wide_string("rich") + Bytes().u32(0).str());
}

TEST(Xlsb, RecordsAndThe1904System) {
    TempDir dir;
    const fs::path path = dir.file("records.xlsb");
    write_zip(path, xlsb_parts(xlsb_cells(), xlsb_styles(), {"shared"}, true));
    auto book = open(path);
    ASSERT_TRUE(book) << book.error();
    EXPECT_EQ((*book)->sheet_names(), (Texts{"Binary"}));
    auto content = read_sheet(**book, 0);
    ASSERT_TRUE(content) << content.error();
    // Rows 1 to 3 and columns 2 to 5 are used, so rows[0][0] is the cell in row 1, column 2.
    EXPECT_EQ(content->range, (UsedRange{1, 2, 3, 4}));
    // The workbook's date flag reaches the cell itself: the serial stays 45000, and the 1904
    // system makes its text 2027-03-16.
    EXPECT_EQ(content->rows[0][1], Cell(DateTime{45000, false, DateSystem::Excel1904}));
    EXPECT_EQ(content->rows[0][2], Cell(DateTime{1.5, true, DateSystem::Excel1904}));
    EXPECT_EQ(row_texts(content->rows[0]), (Texts{"shared", "2027-03-16", "1.5", ""}));
    EXPECT_EQ(row_texts(content->rows[1]), (Texts{"", "", "", ""}));
    EXPECT_EQ(row_texts(content->rows[2]), (Texts{"formula text", "", "true", "rich"}));
    EXPECT_EQ(content->rows[2][1], Cell(ErrorValue{"#REF!"}));
}

TEST(Xlsb, RefusesWhatItCannotRead) {
    TempDir dir;
    // The first two cases write raw bytes because brt would compute a correct size. One claims 40
    // bytes where 5 and two short closing records follow; the other encodes the largest four-byte
    // size, 2^28 - 1 = 268435455. The string case announces 1000 characters in a 12-byte payload,
    // and column 20000 lies beyond the format's 16384 columns.
    const struct {
        const char* what;
        std::string cells;
        const char* error;
    } cases[] = {
        {"record past the end", row_header(0) + Bytes().u8(5).u8(40).raw("short").str(),
         "a record runs past the end of its part"},
        {"oversized cell record", row_header(0) + Bytes().u8(6).u8(0xFF).u8(0xFF).u8(0xFF).u8(0x7F).str(),
         "record 6 is too long (268435455 bytes)"},
        {"string longer than its record", row_header(0) + brt(6, cell_prefix(0, 0) + Bytes().u32(1000).str()),
         "a cell record is damaged"},
        {"column beyond the sheet", row_header(0) + brt(5, cell_prefix(20000, 0) + Bytes().f64(1).str()),
         "a cell record is damaged"},
        {"cell before any row", brt(5, cell_prefix(0, 0) + Bytes().f64(1).str()),
         "a cell comes before any row"},
    };
    for (const auto& c : cases) {
        const fs::path path = dir.file("bad.xlsb");
        // The path is reused, so the previous case's archive goes first and every case starts
        // without a file.
        fs::remove(path);
        write_zip(path, xlsb_parts(c.cells, xlsb_styles(), {"s"}, false));
        auto content = read_sheet(path);
        ASSERT_FALSE(content) << c.what;
        EXPECT_EQ(content.error(), c.error) << c.what;
    }
}

// Random damage to each binary format must always end in an answer, never a crash or a hang.
TEST(BinaryFormats, RandomCorruptionNeverCrashes) {
    TempDir dir;
    struct Source {
        std::string extension;
        std::string bytes;
    };
    const std::vector<Source> sources{
        {"xls", compound_file(biff_workbook(xls_globals(true), {{"Records", xls_cells()}, {"Empty", ""}}))},
        {"xls", read_file(fixtures / "typed.xls")},
        {"xlsb", read_file(fixtures / "typed.xlsb")},
    };
    // The fixed seed makes the sequence of damage repeatable, though the number of rounds still
    // depends on the machine's speed.
    std::mt19937 rng(99);
    for (const auto& source : sources) {
        const fs::path target = dir.file("damaged." + source.extension);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        // Runs until 300 milliseconds have passed and at least 50 rounds are done, so a slow
        // machine still gets a minimum of coverage.
        for (int k = 0; std::chrono::steady_clock::now() < deadline || k < 50; ++k) {
            write_file(target, mutate(source.bytes, rng));
            // The outcome is not compared with anything, since damaged input may still be
            // readable; returning at all is what passes.
            read_everything(target);
        }
    }
    // Damage inside the xlsb parts, re-zipped so that it reaches the record readers.
    const Parts parts = xlsb_parts(xlsb_cells(), xlsb_styles(), {"a", "b"}, false);
    const fs::path target = dir.file("parts.xlsb");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    for (int k = 0; std::chrono::steady_clock::now() < deadline || k < 50; ++k) {
        // Each round damages a new copy, so the changes do not pile up.
        Parts damaged = parts;
        // Picks one of the four binary parts, indexes 2 to 5, and leaves the relationship parts
        // intact so that the reader can still find them.
        auto& victim = damaged[2 + rng() % (damaged.size() - 2)].second;
        victim = mutate(victim, rng);
        fs::remove(target);
        write_zip(target, damaged);
        read_everything(target);
    }
}

} // namespace
