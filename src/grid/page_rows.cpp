/*
 * Stores a page flat: the text of all cells in one string, a cell entry with offset and size into
 * it, and per row the index of its first cell. Building runs through begin_row and then add_cell,
 * which push_back and append_row share; reading goes from row start to cell entry to a view of the
 * text. Row and column index the vectors directly, so callers keep them in range.
 */
#include "grid/page_rows.hpp"

namespace query_engine {

PageRows::PageRows(const std::vector<Row>& rows) {
    for (const auto& row : rows) {
        push_back(row);
    }
}

// A row ends where the next begins, the last at the end of the cells: starts 0 and 3 with 5 cells
// give widths 3 and 2.
std::size_t PageRows::width(std::size_t row) const {
    const std::size_t end = row + 1 < row_starts_.size() ? row_starts_[row + 1] : cells_.size();
    return end - row_starts_[row];
}

std::optional<std::string_view> PageRows::cell(std::size_t row, std::size_t column) const {
    const Cell& c = cells_[row_starts_[row] + column];
    if (c.null) {
        return std::nullopt;
    }
    // The view points into text_, so adding cells to this page may leave it dangling.
    return std::string_view(text_).substr(c.offset, c.size);
}

Row PageRows::operator[](std::size_t row) const {
    Row out;
    const std::size_t n = width(row);
    out.reserve(n);
    for (std::size_t column = 0; column < n; ++column) {
        if (auto text = cell(row, column)) {
            out.emplace_back(std::string(*text));
        } else {
            out.emplace_back(std::nullopt);
        }
    }
    return out;
}

void PageRows::add_cell(std::optional<std::string_view> text) {
    if (!text) {
        // Size 0 also describes an empty string; only the flag tells null apart.
        cells_.push_back({text_.size(), 0, true});
        return;
    }
    // The offset must be taken before the append: "cde" after "ab" is stored as offset 2, size 3.
    cells_.push_back({text_.size(), text->size(), false});
    text_.append(*text);
}

void PageRows::push_back(const Row& row) {
    begin_row();
    for (const auto& value : row) {
        add_cell(value ? std::optional<std::string_view>(*value) : std::nullopt);
    }
}

void PageRows::append_row(const PageRows& from, std::size_t row) {
    begin_row();
    const std::size_t n = from.width(row);
    for (std::size_t column = 0; column < n; ++column) {
        add_cell(from.cell(row, column));
    }
}

// Copying cell by cell rebuilds offsets from zero; an empty range gives an empty page.
PageRows PageRows::slice(std::size_t from, std::size_t to) const {
    PageRows out;
    for (std::size_t row = from; row < to; ++row) {
        out.append_row(*this, row);
    }
    return out;
}

std::size_t PageRows::bytes() const {
    return sizeof(PageRows) + text_.capacity() + cells_.capacity() * sizeof(Cell) +
           row_starts_.capacity() * sizeof(std::size_t);
}

bool operator==(const PageRows& a, const PageRows& b) {
    if (a.size() != b.size()) {
        return false;
    }
    // Compares shape and content through the accessors, so null differs from empty text.
    for (std::size_t row = 0; row < a.size(); ++row) {
        const std::size_t n = a.width(row);
        if (b.width(row) != n) {
            return false;
        }
        for (std::size_t column = 0; column < n; ++column) {
            if (a.cell(row, column) != b.cell(row, column)) {
                return false;
            }
        }
    }
    return true;
}

} // namespace query_engine
