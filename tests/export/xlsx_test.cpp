/*
 * Exports small DuckDB tables to .xlsx files, reads them back and checks cells, styles, widths and
 * sheet splits, after two tests of the text-to-serial conversions. A test fills table t with run,
 * turns it into a query with whole, then calls write and read on the fixture. Both helpers use one
 * output path, so a book must be read before the next write replaces it. The reader counts rows
 * from zero: data starts at row 1 under a header and at row 0 without one. The refusal and cancel
 * tests call write_xlsx directly because they expect an error.
 */
#include <gtest/gtest.h>

#include "export/xlsx.hpp"
#include "export_fixture.hpp"
#include "xlsx_reader.hpp"

namespace {

using export_test::names_of;
using export_test::run;
using export_test::whole;

// Serials count days with 1900-01-01 as 1 and the time of day as the fraction, so noon on
// 2024-01-31 is 45322.5. Text that is no valid date-time, or lies outside 1900 to 9999, gives no
// value.
TEST(ExcelDatetime, SerialsFollowTheSpreadsheetCalendar) {
    struct Case {
        std::string text;
        std::optional<double> serial;
    };
    // The serial jumps from 59 to 61 because spreadsheets count a 29 February 1900 that never
    // existed; a plain day count would give 60 for 1 March. The refused texts cover both ends of
    // the range, an impossible leap day, hour 24, a T separator and the engine's infinity and BC
    // spellings.
    const std::vector<Case> cases{
        {"1900-01-01", 1},
        {"1900-02-28", 59},
        {"1900-03-01", 61},
        {"1970-01-01", 25569},
        {"2024-01-31 12:00:00", 45322.5},
        {"2024-01-31 00:00:00.5", 45322 + 0.5 / 86400},
        {"9999-12-31", 2958465},
        {"1899-12-31", std::nullopt},
        {"1850-06-01", std::nullopt},
        {"10000-01-01", std::nullopt},
        {"2023-02-29", std::nullopt},
        {"2024-01-31 24:00:00", std::nullopt},
        {"2024-01-31T12:00:00", std::nullopt},
        {"infinity", std::nullopt},
        {"0044-03-15 (BC)", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto got = export_::excel_datetime(c.text);
        ASSERT_EQ(got.has_value(), c.serial.has_value()) << c.text;
        if (got) {
            // The tolerance of 1e-9 day is about 0.09 milliseconds, so a result wrong by one
            // millisecond still fails.
            EXPECT_NEAR(*got, *c.serial, 1e-9) << c.text;
        }
    }
    // A fraction keeps at most three digits.
    EXPECT_EQ(export_::excel_datetime("2024-01-31 12:34:56.123456"),
              export_::excel_datetime("2024-01-31 12:34:56.123"));
}

TEST(ExcelTime, TimesOfDayAreFractionsOfADay) {
    struct Case {
        std::string text;
        std::optional<double> fraction;
    };
    // 06:30:15 is 23415 seconds, hence 23415 / 86400. The digits after the milliseconds are cut,
    // not rounded: rounding 23:59:59.999999 up would give 1, a whole day, which is no time of day.
    const std::vector<Case> cases{
        {"00:00:00", 0},
        {"12:00:00", 0.5},
        {"06:30:15", (6 * 3600 + 30 * 60 + 15) / 86400.0},
        {"23:59:59.999", 86399.999 / 86400},
        {"23:59:59.999999", 86399.999 / 86400}, // milliseconds, as for date-times
        {"24:00:00", std::nullopt},
        {"12:60:00", std::nullopt},
        {"1:02:03", std::nullopt},
        {"12:30", std::nullopt},
        {"12:30:00+02", std::nullopt},
        {"12:30:00.", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto got = export_::excel_time(c.text);
        ASSERT_EQ(got.has_value(), c.fraction.has_value()) << c.text;
        if (got) {
            EXPECT_NEAR(*got, *c.fraction, 1e-12) << c.text;
        }
    }
}

class XlsxExport : public ::testing::Test {
  protected:
    void SetUp() override { conn = export_test::open_database(dir / "folder.duckdb"); }
    // Writes a header row when headers is set and none for nullopt. A failed export is reported
    // but does not stop the test: the caller then goes on with a default XlsxWritten.
    export_::XlsxWritten write(const query_engine::ExportQuery& q,
                               const std::optional<std::vector<std::string>>& headers,
                               const export_::Progress& progress = {}) {
        auto written = export_::write_xlsx(conn, q, headers, dir / "out.xlsx", never, progress);
        EXPECT_TRUE(written.has_value()) << (written ? "" : written.error().message);
        return written.value_or(export_::XlsxWritten{});
    }
    // keep picks which rows the reader holds on to; the million-row test uses it to look at the
    // sheet edges alone.
    xlsx_test::Workbook read(const std::function<bool(std::size_t, std::uint32_t)>& keep = {}) {
        auto book = xlsx_test::read((dir / "out.xlsx").string(), keep);
        EXPECT_TRUE(book.has_value());
        return book.value_or(xlsx_test::Workbook{});
    }
    export_test::ScratchDir dir;
    // Declared after dir, so it is destroyed first and the database closes before dir goes.
    db::Connection conn;
    // Passed as the cancel flag and left false, so exports through write run to their end.
    std::atomic<bool> never{false};
};

TEST_F(XlsxExport, CellsAreTypedByColumnAndText) {
    run(conn,
        "CREATE TABLE t(big BIGINT, huge HUGEINT, d DOUBLE, amount DECIMAL(18,2), flag BOOLEAN, word "
        "VARCHAR, "
        "day DATE, ts TIMESTAMP, tm TIME, id UUID);"
        "INSERT INTO t VALUES (9007199254740991, 123456789012345678901234567890, 'inf', 12.50, true, 'true', "
        "'1900-02-28', '2024-01-31 12:34:56.123456', '12:30:00', '4ac7a9e9-607c-4c8a-84f3-843f0191e3fd'),"
        "(9007199254740992, 1, 1.5, -3.25, false, '=1+1', '1900-03-01', '1900-01-01 06:00:00', NULL, NULL),"
        "(-9007199254740992, NULL, NULL, NULL, NULL, NULL, '1850-06-01', NULL, NULL, NULL)");
    auto q = whole(conn, "t");
    const auto written = write(q, names_of(q));
    EXPECT_EQ(written.rows, 3u);
    EXPECT_EQ(written.sheets, 1u);
    EXPECT_EQ(written.truncated_cells, 0u);

    const auto book = read();
    ASSERT_EQ(book.sheets.size(), 1u);
    const auto& s = book.sheets[0];
    EXPECT_EQ(s.name, "Data");
    // Gives "none" for a cell that is not in the file, so a left-out cell can be compared without
    // dereferencing a null pointer.
    auto cell = [&](std::uint32_t row, std::uint32_t col) {
        const auto* c = s.at(row, col);
        return c ? std::make_pair(c->type, c->value) : std::make_pair(std::string("none"), std::string());
    };
    using P = std::pair<std::string, std::string>;
    // A double holds integers exactly up to 2^53. 9007199254740991 is 2^53 - 1 and stays a number;
    // 2^53, from where neighbouring integers share one double, is written as text in either sign.
    EXPECT_EQ(cell(1, 0), P("n", "9007199254740991"));
    EXPECT_EQ(cell(2, 0), P("inlineStr", "9007199254740992"));
    EXPECT_EQ(cell(3, 0), P("inlineStr", "-9007199254740992"));
    // The choice is made for the value, not the column: thirty digits go out as text, while 1 in
    // the same HUGEINT column is a number.
    EXPECT_EQ(cell(1, 1), P("inlineStr", "123456789012345678901234567890"));
    EXPECT_EQ(cell(2, 1), P("n", "1"));
    EXPECT_EQ(cell(1, 2), P("inlineStr", "inf"));
    EXPECT_EQ(cell(2, 2), P("n", "1.5"));
    EXPECT_EQ(cell(1, 3), P("n", "12.5"));
    EXPECT_EQ(cell(2, 3), P("n", "-3.25"));
    EXPECT_EQ(cell(1, 4), P("b", "1"));
    EXPECT_EQ(cell(2, 4), P("b", "0"));
    // VARCHAR stays text even when it looks like a boolean or a formula, so "=1+1" is not
    // evaluated on opening.
    EXPECT_EQ(cell(1, 5), P("inlineStr", "true"));
    EXPECT_EQ(cell(2, 5), P("inlineStr", "=1+1"));
    EXPECT_EQ(cell(1, 6), P("n", "59"));
    EXPECT_EQ(cell(2, 6), P("n", "61"));
    // A date before 1900 has no serial, so it keeps its text among the numeric cells of the same
    // column.
    EXPECT_EQ(cell(3, 6), P("inlineStr", "1850-06-01"));
    EXPECT_EQ(book.style(*s.at(1, 6)).number_format, "yyyy-mm-dd");
    // 1900-01-01 is serial 1 and 06:00 a quarter of a day.
    EXPECT_EQ(cell(2, 7), P("n", "1.25"));
    EXPECT_NEAR(std::stod(s.at(1, 7)->value), 45322 + (12 * 3600 + 34 * 60 + 56.123) / 86400, 1e-9);
    EXPECT_EQ(book.style(*s.at(1, 7)).number_format, "yyyy-mm-dd hh:mm:ss");
    EXPECT_EQ(cell(1, 8).first, "n");
    EXPECT_NEAR(std::stod(s.at(1, 8)->value), 12.5 / 24, 1e-12);
    EXPECT_EQ(book.style(*s.at(1, 8)).number_format, "hh:mm:ss");
    EXPECT_EQ(cell(1, 9), P("inlineStr", "4ac7a9e9-607c-4c8a-84f3-843f0191e3fd"));
    // NULL leaves the cell out.
    EXPECT_EQ(cell(3, 1).first, "none");
    EXPECT_EQ(cell(2, 8).first, "none");
    EXPECT_EQ(book.style(*s.at(1, 0)).number_format, "");
}

TEST_F(XlsxExport, ColumnsAreWideEnoughForHeadersAndValues) {
    // The widths a spreadsheet needs to show these without "###" or an exponent: a date, a
    // date-time, a time, a long text, a large amount, a header longer than its values, and wide
    // characters that take two places each.
    run(conn,
        "CREATE TABLE t(day DATE, stamp TIMESTAMP, clock TIME, note VARCHAR, amount DECIMAL(18,2), "
        "\"quarterly reconciliation status\" VARCHAR, n INTEGER, city VARCHAR);"
        "INSERT INTO t VALUES ('2024-01-31', '2024-01-31 12:34:56', '12:30:15', repeat('long text ', 30), "
        "99999999.99, 'ok', 7, '東京都千代田区'),"
        "(NULL, NULL, '23:59:59', 'short', -0.5, 'late', NULL, 'Bern')");
    auto q = whole(conn, "t");
    write(q, names_of(q));
    auto book = read();
    const auto& s = book.sheets.at(0);
    // Columns go by position; the names are labels for failure messages. The least widths are
    // display lengths: 11 for 99999999.99, 31 for the long header, 14 for seven wide characters.
    // The note has 300 characters and so tests the upper cap, while the single digit in n tests
    // the lower one.
    const std::vector<std::pair<std::string, double>> least{
        {"day", 10},    {"stamp", 19},       {"clock", 8}, {"note", 59},
        {"amount", 11}, {"quarterly", 31.0}, {"n", 8},     {"city", 14},
    };
    for (std::uint32_t c = 0; c < least.size(); ++c) {
        ASSERT_TRUE(s.widths.contains(c)) << least[c].first;
        const double width = s.widths.at(c);
        EXPECT_GE(width, least[c].second) << least[c].first;
        EXPECT_GE(width, export_::min_column_width) << least[c].first;
        EXPECT_LT(width, export_::max_column_width + 1) << least[c].first; // the writer rounds to pixels
    }
    EXPECT_LT(s.widths.at(4), 20) << "an amount column is not made wide for nothing";

    // The time is a spreadsheet time; the amount is a plain number, with no number format.
    ASSERT_NE(s.at(1, 2), nullptr);
    EXPECT_EQ(s.at(1, 2)->type, "n");
    EXPECT_NEAR(std::stod(s.at(1, 2)->value), (12 * 3600 + 30 * 60 + 15) / 86400.0, 1e-12);
    EXPECT_EQ(book.style(*s.at(1, 2)).number_format, "hh:mm:ss");
    EXPECT_EQ(s.at(1, 4)->type, "n");
    EXPECT_EQ(book.style(*s.at(1, 4)).number_format, "");
    EXPECT_EQ(book.style(*s.at(2, 4)).number_format, "");

    // Without a header row the values alone decide.
    write(q, std::nullopt);
    book = read();
    // Column 5 holds just "ok" and "late"; its 31-character header no longer counts.
    EXPECT_LT(book.sheets.at(0).widths.at(5), 10);
}

// The table has a thousand rows of "x", then one of fifty "y". That last row must not widen the
// column, so a long value far down can be wider than its column.
TEST_F(XlsxExport, WidthsComeFromTheFirstRowsOnly) {
    run(conn, "CREATE TABLE t AS SELECT CASE WHEN range < 1000 THEN 'x' ELSE repeat('y', 50) END AS v "
              "FROM range(1001)");
    auto q = whole(conn, "t");
    write(q, std::nullopt);
    const auto book = read();
    EXPECT_LT(book.sheets.at(0).widths.at(0), export_::min_column_width + 1);
}

// Header texts come from the caller and are written as given: duplicates, and names that differ
// only in case, are not renamed.
TEST_F(XlsxExport, HeaderRowIsBoldFrozenAndUnchanged) {
    run(conn, "CREATE TABLE t(a INTEGER, b INTEGER, c INTEGER); INSERT INTO t VALUES (1, 2, 3)");
    auto q = whole(conn, "t");
    write(q, std::vector<std::string>{"total", "total", "Total"});
    const auto book = read();
    const auto& s = book.sheets.at(0);
    EXPECT_EQ(s.frozen_rows, 1u);
    for (std::uint32_t c = 0; c < 3; ++c) {
        ASSERT_NE(s.at(0, c), nullptr);
        EXPECT_TRUE(book.style(*s.at(0, c)).bold);
        EXPECT_FALSE(book.style(*s.at(1, c)).bold);
    }
    EXPECT_EQ(s.at(0, 0)->value, "total");
    EXPECT_EQ(s.at(0, 1)->value, "total");
    EXPECT_EQ(s.at(0, 2)->value, "Total");

    write(q, std::nullopt);
    const auto bare = read();
    EXPECT_FALSE(bare.sheets.at(0).frozen_rows.has_value());
    EXPECT_EQ(bare.sheets.at(0).at(0, 0)->value, "1");
}

TEST_F(XlsxExport, EmptyTableGivesOneSheetWithItsHeader) {
    run(conn, "CREATE TABLE t(a INTEGER, b VARCHAR)");
    auto q = whole(conn, "t");
    const auto written = write(q, names_of(q));
    EXPECT_EQ(written.rows, 0u);
    EXPECT_EQ(written.sheets, 1u);
    const auto book = read();
    ASSERT_EQ(book.sheets.size(), 1u);
    EXPECT_EQ(book.sheets[0].name, "Data");
    EXPECT_EQ(book.sheets[0].at(0, 1)->value, "b");
    EXPECT_EQ(book.sheets[0].frozen_rows, 1u);
}

TEST_F(XlsxExport, LongTextsAreCutAndCounted) {
    run(conn, "CREATE TABLE t(a VARCHAR, b VARCHAR, c VARCHAR);"
              "INSERT INTO t VALUES (repeat('x', 40000), repeat('é', 32768), repeat('ü', 32767))");
    auto q = whole(conn, "t");
    const auto written = write(q, std::nullopt);
    // A cell holds at most 32,767 characters. The 40,000 "x" and 32,768 "é" are over that and are
    // cut; 32,767 "ü" is exactly at the limit and is not counted.
    EXPECT_EQ(written.truncated_cells, 2u);
    const auto book = read();
    const auto& s = book.sheets.at(0);
    EXPECT_EQ(s.at(0, 0)->value, std::string(32767, 'x'));
    std::string e;
    for (int i = 0; i < 32767; ++i) {
        e += "é";
    }
    EXPECT_EQ(s.at(0, 1)->value, e);
    // The limit counts characters, not bytes: "ü" takes two bytes in UTF-8, so the uncut text has
    // 65,534.
    EXPECT_EQ(s.at(0, 2)->value.size(), 2u * 32767);
}

// A sheet has 1,048,576 rows. A header leaves room for 1,048,575 data rows, so the value 1048575
// moves to row 1 of "Data 2"; without a header the same table just fits on one sheet.
TEST_F(XlsxExport, RowsBeyondTheSheetLimitGoToTheNextSheet) {
    run(conn, "CREATE TABLE t AS SELECT range AS n FROM range(1048576)");
    auto q = whole(conn, "t");
    // Keeps two rows at each end of a full sheet, where a split could lose or repeat a row.
    auto keep = [](std::size_t, std::uint32_t row) { return row < 2 || row >= 1048574; };

    auto written = write(q, names_of(q));
    EXPECT_EQ(written.rows, 1048576u);
    EXPECT_EQ(written.sheets, 2u);
    auto book = read(keep);
    ASSERT_EQ(book.sheets.size(), 2u);
    EXPECT_EQ(book.sheets[0].name, "Data");
    EXPECT_EQ(book.sheets[1].name, "Data 2");
    EXPECT_EQ(book.sheets[0].max_row, 1048575u);
    EXPECT_EQ(book.sheets[0].at(1048575, 0)->value, "1048574");
    EXPECT_EQ(book.sheets[1].at(0, 0)->value, "n");
    EXPECT_EQ(book.sheets[1].frozen_rows, 1u);
    EXPECT_EQ(book.sheets[1].at(1, 0)->value, "1048575");
    EXPECT_EQ(book.sheets[1].max_row, 1u);
    EXPECT_FALSE(book.sheets[1].widths.empty());
    EXPECT_EQ(book.sheets[1].widths, book.sheets[0].widths);

    written = write(q, std::nullopt);
    EXPECT_EQ(written.sheets, 1u);
    book = read(keep);
    ASSERT_EQ(book.sheets.size(), 1u);
    EXPECT_EQ(book.sheets[0].at(1048575, 0)->value, "1048575");
}

// A report comes at a batch end once ten thousand rows have passed since the last one. With
// batches of 2048 rows that is at 10240 and 20480; the remaining 4520 rows give no closing report.
TEST_F(XlsxExport, ProgressFollowsEveryTenThousandRows) {
    run(conn, "CREATE TABLE t AS SELECT range AS n FROM range(25000)");
    auto q = whole(conn, "t");
    std::vector<std::uint64_t> reports;
    const auto written = write(q, std::nullopt, [&](std::uint64_t rows) { reports.push_back(rows); });
    EXPECT_EQ(written.rows, 25000u);
    ASSERT_FALSE(reports.empty());
    std::uint64_t last = 0;
    for (auto r : reports) {
        EXPECT_GE(r - last, 10000u);
        // The difference is unsigned, so a count that went backwards would wrap to a huge number
        // and fail here.
        EXPECT_LT(r - last, 10000u + 2048u + 1u); // one batch past the step at most
        last = r;
    }
    EXPECT_LE(last, 25000u);
}

// The column count is one over the limit and the query names a table that was not created, so
// getting the column message shows that the count is checked before the query runs.
TEST_F(XlsxExport, TooManyColumnsAreRefusedBeforeWriting) {
    query_engine::ExportQuery q;
    q.columns.assign(16385, {"c", "INTEGER"});
    q.tail = "FROM nowhere";
    auto written = export_::write_xlsx(conn, q, std::nullopt, dir / "wide.xlsx", never, {});
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error().message, "Excel sheets hold at most 16,384 columns");
    EXPECT_FALSE(std::filesystem::exists(dir / "wide.xlsx"));
}

TEST_F(XlsxExport, CancelStopsAfterTheCurrentBatchWithoutASavedWorkbook) {
    run(conn, "CREATE TABLE t AS SELECT range AS n FROM range(100000)");
    auto q = whole(conn, "t");
    std::atomic<bool> cancel{false};
    std::uint64_t seen = 0;
    auto written =
        export_::write_xlsx(conn, q, std::nullopt, dir / "out.xlsx", cancel, [&](std::uint64_t rows) {
            // The flag goes up at the first report, while most of the 100,000 rows are still to
            // come; the export has to notice it by itself and leave no file behind.
            seen = rows;
            cancel = true;
        });
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error().message, "Export cancelled");
    EXPECT_LT(seen, 100000u);
    EXPECT_FALSE(std::filesystem::exists(dir / "out.xlsx"));
}

} // namespace
