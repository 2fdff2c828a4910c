#pragma once

// The spreadsheet reader: xlsx and xlsm (Office Open XML), xlsb (Excel binary workbook), xls
// (legacy Excel, BIFF8) and ods (OpenDocument) behind one interface.
//
// Reading a sheet is a pull loop that keeps memory flat however long the sheet is:
//
//     auto book = workbook::open(path);              // format chosen by the extension
//     if (!book) return could_not_read(path, book.error());
//     auto sheet = (*book)->open_sheet(0);            // index into sheet_names()
//     if (!sheet) ...
//     const workbook::UsedRange &range = (*sheet)->range();   // known before the first row
//     std::vector<workbook::Cell> row;
//     while (true) {
//         auto more = (*sheet)->next_row(row);        // row.size() == range.column_count
//         if (!more) ...error...; if (!*more) break;
//     }
//
// `open_sheet` makes one quick pass over the sheet to find its used range (the rectangle from the
// first to the last non-empty cell), so the column count and the number of rows are known before
// any row is delivered; `next_row` then reads the sheet a second time, one row at a time, and
// delivers every row of the range in order, rows without cells included, each exactly
// `column_count` cells wide. A string cell holding empty text is a cell; a cell without a value is
// `Empty` and does not widen the range. The row vector is reused between calls so string buffers
// keep their capacity.
//
// `read_rows` is the one-pass alternative for callers that can take the used range at the end: it
// reads the sheet once and delivers only the rows holding a non-empty cell, in ascending order,
// each with its non-empty cells in ascending column order and their zero-based positions.
//
// Every failure is the reader's own error text (corrupt package, encrypted file, record past its
// end, limits exceeded); a hostile file is refused, never trusted with memory or time. Nothing is
// shared between objects, so different workbooks may be read on different threads.

#include "workbook/cell.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace workbook {

// Zero-based origin and size of a sheet's used range; row_count == 0 means the sheet has no cells.
struct UsedRange {
    std::uint32_t first_row = 0;
    std::uint32_t first_column = 0;
    std::uint32_t row_count = 0;
    std::uint32_t column_count = 0;
    bool empty() const { return row_count == 0; }
    bool operator==(const UsedRange&) const = default;
};

class Sheet {
  public:
    virtual ~Sheet() = default;
    virtual const UsedRange& range() const = 0;
    // Fills `row` with the next row of the used range; false once every row has been delivered.
    virtual std::expected<bool, std::string> next_row(std::vector<Cell>& row) = 0;
};

struct StoredCell {
    std::uint32_t column = 0;
    Cell value;
};

// One row holding at least one non-empty cell; `cells` is reused between calls and only its first
// `size` entries belong to the row.
struct StoredRow {
    std::uint32_t row = 0;
    std::vector<StoredCell> cells;
    std::size_t size = 0;
};

class RowReader {
  public:
    virtual ~RowReader() = default;
    // Fills `row` with the next row holding a value; false once the sheet is done.
    virtual std::expected<bool, std::string> next(StoredRow& row) = 0;
    // The one-based last row the file states for the sheet, when it states one: a hint (for
    // progress), never a bound, since writers get it wrong.
    virtual std::optional<std::uint32_t> stated_last_row() const { return std::nullopt; }
};

class Workbook {
  public:
    virtual ~Workbook() = default;
    // Worksheets in workbook order (chart sheets and macro sheets are not listed).
    virtual const std::vector<std::string>& sheet_names() const = 0;
    virtual std::expected<std::unique_ptr<Sheet>, std::string> open_sheet(std::size_t index) = 0;
    virtual std::expected<std::unique_ptr<RowReader>, std::string> read_rows(std::size_t index) = 0;
};

// Opens a workbook, choosing the format by the extension of the path (ASCII case ignored).
std::expected<std::unique_ptr<Workbook>, std::string> open(const std::filesystem::path& path);

// "Could not read '{}'. The file may be corrupt, password-protected, or not really the format its
// extension says ({})" with the path as the caller passed it and the reader's error text.
std::string could_not_read(std::string_view path, std::string_view reader_error);

// The reader-error part for a sheet that failed: "sheet '{}': {}".
std::string sheet_error(std::string_view sheet, std::string_view reader_error);

} // namespace workbook
