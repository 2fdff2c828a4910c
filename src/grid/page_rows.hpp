#pragma once
// The cells of grid pages, row by row, as the engine rendered them: all text in one buffer and one
// entry per cell, so that reading, caching and writing out a page costs no allocation per cell.
#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace query_engine {

using Row = std::vector<std::optional<std::string>>;

class PageRows {
  public:
    PageRows() = default;
    PageRows(const std::vector<Row>& rows);
    PageRows(std::initializer_list<Row> rows) : PageRows(std::vector<Row>(rows)) {}

    std::size_t size() const { return row_starts_.size(); }
    bool empty() const { return row_starts_.empty(); }
    std::size_t width(std::size_t row) const;
    // A cell's text, or none for null.
    std::optional<std::string_view> cell(std::size_t row, std::size_t column) const;
    // One row as separate strings (tests and diagnostics).
    Row operator[](std::size_t row) const;

    // Building: cells go to the row begun last.
    void begin_row() { row_starts_.push_back(cells_.size()); }
    void add_cell(std::optional<std::string_view> text);
    void push_back(const Row& row);
    void append_row(const PageRows& from, std::size_t row);
    // The rows [from, to) as a page of their own.
    PageRows slice(std::size_t from, std::size_t to) const;

    std::size_t bytes() const;
    std::size_t text_size() const { return text_.size(); }
    std::size_t cell_count() const { return cells_.size(); }
    friend bool operator==(const PageRows& a, const PageRows& b);

  private:
    struct Cell {
        std::size_t offset = 0;
        std::size_t size = 0;
        bool null = false;
    };
    std::string text_;
    std::vector<Cell> cells_;
    std::vector<std::size_t> row_starts_;
};

} // namespace query_engine
