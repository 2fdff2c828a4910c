/*
 * Reads a sheet's cells row by row from a CellSource, in two forms. open_streaming_sheet runs
 * through the sheet twice, first to measure the used range and then to serve full-width rows
 * through StreamingSheet, so its factory has to yield a fresh source per call. open_row_reader
 * makes a single pass and yields just the rows that hold values. Both refuse rows that do not
 * ascend. Rows and columns are zero-based, and the helpers at the end convert them from and to
 * A1-style names.
 */
#include "workbook/sheet_stream.hpp"

#include "base/error.hpp"

#include <algorithm>

namespace workbook::detail {

// Leaves cells_ at its full length so its slots are reused; count_ alone says how many belong to
// the current row.
void RowBuffer::reset(std::uint32_t row) {
    row_ = row;
    count_ = 0;
    marked_ = false;
}

void RowBuffer::mark(std::uint32_t column) {
    // min_ and max_ mean nothing until a column is marked, so the first one sets both.
    if (!marked_) {
        min_ = max_ = column;
        marked_ = true;
        return;
    }
    min_ = std::min(min_, column);
    max_ = std::max(max_, column);
}

Cell& RowBuffer::add(std::uint32_t column) {
    if (count_ == cells_.size()) {
        cells_.emplace_back();
    }
    PlacedCell& slot = cells_[count_++];
    slot.column = column;
    // A reused slot still holds a value from an earlier row, so it is cleared before the caller
    // fills it.
    slot.value = Empty{};
    return slot.value;
}

namespace {

constexpr const char* changed_message = "the sheet changed while it was being read";

// Delivers each row of the measured range, including rows the source does not store. A stored row
// that lies ahead stays in buffer_, flagged by pending_, until its turn comes.
class StreamingSheet final : public Sheet {
  public:
    StreamingSheet(UsedRange range, std::unique_ptr<CellSource> source)
        : range_(range), source_(std::move(source)), buffer_(true) {}

    const UsedRange& range() const override { return range_; }

    std::expected<bool, std::string> next_row(std::vector<Cell>& row) override {
        if (delivered_ >= range_.row_count) {
            return false;
        }
        const std::uint32_t wanted = range_.first_row + delivered_;
        row.resize(range_.column_count);
        for (auto& cell : row) {
            cell = Empty{};
        }
        // If the range starts at row 2 and rows 2 and 5 are stored, the call for row 3 reads row 5
        // and leaves it pending; rows 3 and 4 then come out blank without reading further.
        while (!pending_ && !exhausted_) {
            auto more = TRY(source_->next(buffer_));
            if (!more) {
                exhausted_ = true;
                break;
            }
            if (buffer_.row() >= wanted) {
                // A row before the wanted one is harmless when blank, since the range skips
                // leading blank rows. With values in it, the sheet no longer matches the first
                // pass.
                pending_ = true;
            } else if (has_values()) {
                return std::unexpected(changed_message);
            }
        }
        if (pending_ && buffer_.row() == wanted) {
            pending_ = false;
            for (std::size_t i = 0; i < buffer_.size(); ++i) {
                PlacedCell& cell = buffer_.at(i);
                if (is_empty(cell.value)) {
                    continue;
                }
                // The lower bound is tested first because the unsigned subtraction would wrap for
                // a column left of the range.
                if (cell.column < range_.first_column ||
                    cell.column - range_.first_column >= range_.column_count ||
                    wanted - range_.first_row >= range_.row_count) {
                    return std::unexpected(changed_message);
                }
                row[cell.column - range_.first_column] = std::move(cell.value);
            }
        }
        ++delivered_;
        return true;
    }

  private:
    bool has_values() {
        for (std::size_t i = 0; i < buffer_.size(); ++i) {
            if (!is_empty(buffer_.at(i).value)) {
                return true;
            }
        }
        return false;
    }

    UsedRange range_;
    std::unique_ptr<CellSource> source_;
    RowBuffer buffer_;
    std::uint32_t delivered_ = 0;
    bool pending_ = false;
    bool exhausted_ = false;
};

std::string out_of_order(std::uint32_t row) {
    return "rows are stored out of order (row " + std::to_string(row + 1) + ")";
}

class StoredRowReader final : public RowReader {
  public:
    explicit StoredRowReader(std::unique_ptr<CellSource> source)
        : source_(std::move(source)), buffer_(true) {}

    std::expected<bool, std::string> next(StoredRow& out) override {
        while (true) {
            auto more = TRY(source_->next(buffer_));
            if (!more) {
                return false;
            }
            // seen_ is needed because previous_ starts at 0, which is also a valid first row.
            if (seen_ && buffer_.row() <= previous_) {
                return std::unexpected(out_of_order(buffer_.row()));
            }
            seen_ = true;
            previous_ = buffer_.row();
            std::size_t n = 0;
            for (std::size_t i = 0; i < buffer_.size(); ++i) {
                PlacedCell& cell = buffer_.at(i);
                if (is_empty(cell.value)) {
                    continue;
                }
                // out.cells grows but never shrinks here, so its storage is reused between calls.
                // Entries from out.size onward are leftovers and must not be read.
                if (n == out.cells.size()) {
                    out.cells.emplace_back();
                }
                out.cells[n].column = cell.column;
                out.cells[n].value = std::move(cell.value);
                ++n;
            }
            // A row without values is passed over, though it has already taken part in the order
            // check.
            if (n == 0) {
                continue;
            }
            // Readers give a row's cells in file order, which writers keep ascending; a file that
            // does not is put in order rather than trusted.
            auto first = out.cells.begin();
            auto last = first + static_cast<std::ptrdiff_t>(n);
            // The stable sort keeps cells that share a column in file order.
            if (!std::is_sorted(first, last, by_column)) {
                std::stable_sort(first, last, by_column);
            }
            out.row = buffer_.row();
            out.size = n;
            return true;
        }
    }

    std::optional<std::uint32_t> stated_last_row() const override { return source_->stated_last_row(); }

  private:
    static bool by_column(const StoredCell& a, const StoredCell& b) { return a.column < b.column; }

    std::unique_ptr<CellSource> source_;
    RowBuffer buffer_;
    bool seen_ = false;
    std::uint32_t previous_ = 0;
};

} // namespace

std::expected<std::unique_ptr<RowReader>, std::string> open_row_reader(const SourceFactory& factory) {
    auto source = TRY(factory(true));
    return std::make_unique<StoredRowReader>(std::move(source));
}

std::expected<std::unique_ptr<Sheet>, std::string> open_streaming_sheet(SourceFactory factory) {
    auto scan = TRY(factory(false));
    RowBuffer marks(false);
    bool any = false;
    bool first_row_seen = false;
    std::uint32_t previous_row = 0;
    std::uint32_t first_row = 0, last_row = 0, first_col = 0, last_col = 0;
    while (true) {
        auto more = TRY((scan)->next(marks));
        if (!more) {
            break;
        }
        if (first_row_seen && marks.row() <= previous_row) {
            return std::unexpected(out_of_order(marks.row()));
        }
        first_row_seen = true;
        previous_row = marks.row();
        // Unmarked rows count for the order check above but do not extend the range.
        if (!marks.any_marked()) {
            continue;
        }
        if (!any) {
            first_row = marks.row();
            first_col = marks.min_marked();
            last_col = marks.max_marked();
            any = true;
        }
        last_row = marks.row();
        first_col = std::min(first_col, marks.min_marked());
        last_col = std::max(last_col, marks.max_marked());
    }
    // Releases the first source before the second is opened, so the two never coexist.
    scan.reset();
    UsedRange range;
    if (any) {
        // The last row and column are inclusive, hence the + 1: rows 2 to 5 and columns 1 to 3
        // give 4 rows by 3 columns.
        range = UsedRange{first_row, first_col, last_row - first_row + 1, last_col - first_col + 1};
    }
    auto source = TRY(factory(true));
    auto sheet = std::make_unique<StreamingSheet>(range, std::move(source));
    return std::unique_ptr<Sheet>(std::move(sheet));
}

// Reads letters as base 26 with A as 1, then the row digits: "BC12" gives 2 * 26 + 3 = 55, so
// column 54 and row 11. The outputs are written only on success.
bool parse_cell_reference(std::string_view ref, std::uint32_t& row, std::uint32_t& column) {
    std::size_t i = 0;
    std::uint64_t col = 0;
    while (i < ref.size() && ((ref[i] >= 'A' && ref[i] <= 'Z') || (ref[i] >= 'a' && ref[i] <= 'z'))) {
        const char c = static_cast<char>(ref[i] & ~0x20);
        col = col * 26 + static_cast<std::uint64_t>(c - 'A' + 1);
        // Checking the limit at each letter rejects a long run before the sum can overflow; the
        // row digits are treated the same way.
        if (col > max_columns) {
            return false;
        }
        ++i;
    }
    // Rejects a reference with no letters, such as "12", or no digits, such as "AB".
    if (col == 0 || i == ref.size()) {
        return false;
    }
    std::uint64_t r = 0;
    for (; i < ref.size(); ++i) {
        if (ref[i] < '0' || ref[i] > '9') {
            return false;
        }
        r = r * 10 + static_cast<std::uint64_t>(ref[i] - '0');
        if (r > max_rows) {
            return false;
        }
    }
    if (r == 0) {
        return false;
    }
    row = static_cast<std::uint32_t>(r - 1);
    column = static_cast<std::uint32_t>(col - 1);
    return true;
}

std::string column_name(std::uint32_t column) {
    std::string name;
    // Widened to 64 bits so that adding one cannot wrap.
    std::uint64_t n = static_cast<std::uint64_t>(column) + 1;
    while (n > 0) {
        // There is no zero digit, so one is subtracted before each division: column 27 starts as
        // 28, gives B and leaves 1, which gives A, for "AB".
        name.insert(name.begin(), static_cast<char>('A' + (n - 1) % 26));
        n = (n - 1) / 26;
    }
    return name;
}

} // namespace workbook::detail
