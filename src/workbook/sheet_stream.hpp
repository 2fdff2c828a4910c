#pragma once

// The part every format shares: a format reader only walks its stored cells row by row (a
// `CellSource`); `open_streaming_sheet` turns that walk into the used range and the dense rows of
// the `Sheet` interface, with one positions-only pass followed by one pass that builds values.

#include "workbook/workbook.hpp"

#include <cstdint>
#include <functional>

namespace workbook::detail {

// Excel's own sheet size; larger addresses only come from damaged or hostile files.
constexpr std::uint32_t max_rows = 1048576;
constexpr std::uint32_t max_columns = 16384;

struct PlacedCell {
    std::uint32_t column = 0;
    Cell value;
};

// The stored cells of one row as a format reader found them.
class RowBuffer {
  public:
    explicit RowBuffer(bool values) : values_(values) {}

    // False during the positions pass: a reader then only calls `mark` for each non-empty cell.
    bool wants_values() const { return values_; }
    void reset(std::uint32_t row);
    std::uint32_t row() const { return row_; }

    void mark(std::uint32_t column);
    // A slot for a cell's value (left Empty when the stored cell turns out to have none).
    Cell& add(std::uint32_t column);

    std::size_t size() const { return count_; }
    PlacedCell& at(std::size_t i) { return cells_[i]; }
    bool any_marked() const { return marked_; }
    std::uint32_t min_marked() const { return min_; }
    std::uint32_t max_marked() const { return max_; }

  private:
    bool values_;
    std::uint32_t row_ = 0;
    std::vector<PlacedCell> cells_;
    std::size_t count_ = 0;
    bool marked_ = false;
    std::uint32_t min_ = 0;
    std::uint32_t max_ = 0;
};

class CellSource {
  public:
    virtual ~CellSource() = default;
    // Fills `row` with the next row that has stored cells; false when the sheet is done.
    virtual std::expected<bool, std::string> next(RowBuffer& row) = 0;
    // See `RowReader::stated_last_row`; known once the first row has been read.
    virtual std::optional<std::uint32_t> stated_last_row() const { return std::nullopt; }
};

// Makes a fresh source over the same sheet; `values` says which pass it serves.
using SourceFactory = std::function<std::expected<std::unique_ptr<CellSource>, std::string>(bool values)>;

std::expected<std::unique_ptr<Sheet>, std::string> open_streaming_sheet(SourceFactory factory);
std::expected<std::unique_ptr<RowReader>, std::string> open_row_reader(const SourceFactory& factory);

// "A1"-style reference to zero-based row and column; false when malformed or beyond Excel's size.
bool parse_cell_reference(std::string_view ref, std::uint32_t& row, std::uint32_t& column);
std::string column_name(std::uint32_t column);

} // namespace workbook::detail
