#pragma once
// Workbook export: rows streamed from the engine into constant-memory worksheets.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "db/database.hpp"
#include "export/export_query.hpp"
#include "export/records.hpp"

struct lxw_workbook;
struct lxw_worksheet;
struct lxw_format;

namespace export_ {

inline constexpr std::uint32_t sheet_rows = 1'048'576;
inline constexpr std::size_t sheet_columns = 16'384;
inline constexpr std::size_t cell_characters = 32'767;
// Column widths, in the spreadsheet's unit (characters of its default font), come from the header
// and the values of the first rows, within these bounds.
inline constexpr double min_column_width = 8;
inline constexpr double max_column_width = 60;
inline constexpr std::uint64_t width_sample_rows = 1'000;

using Progress = std::function<void(std::uint64_t rows)>;

// A spreadsheet serial date-time (1900 date system) of the engine's text of a DATE or TIMESTAMP,
// or nothing when the text is not one or lies outside the years 1900 to 9999.
std::optional<double> excel_datetime(std::string_view text);
// A spreadsheet time (the fraction of a day) of the engine's text of a TIME, or nothing when the text
// is not one or lies outside 00:00:00 to 23:59:59.999.
std::optional<double> excel_time(std::string_view text);

// One text column of a streamed chunk.
class Strings {
  public:
    static Result<Strings> of(const db::Chunk& chunk, std::uint64_t column);
    // The first `columns` columns of the chunk into `out`, replacing what it held.
    static Result<> of_each(const db::Chunk& chunk, std::size_t columns, std::vector<Strings>& out);
    std::optional<std::string_view> get(std::uint64_t row) const;

  private:
    Strings(void* data, std::uint64_t* validity) : data_(data), validity_(validity) {}
    void* data_;
    std::uint64_t* validity_;
};

class Xlsx {
  public:
    static Result<Xlsx> create(const std::filesystem::path& temp, std::vector<Kind> kinds);
    ~Xlsx();
    Xlsx(Xlsx&& other) noexcept;
    Xlsx& operator=(Xlsx&&) = delete;
    Xlsx(const Xlsx&) = delete;

    void set_headers(std::vector<std::string> headers) { headers_ = std::move(headers); }
    Result<> add_sheet();
    Result<> row(std::span<const std::optional<std::string_view>> cells);

    struct Finished {
        std::uint32_t sheets = 0;
        std::uint64_t truncated_cells = 0;
    };
    // Saves the workbook into the temporary file.
    Result<Finished> finish();

  private:
    Xlsx() = default;
    Result<> write_text(std::uint16_t column, std::string_view value);
    void measure(std::size_t column, double width);
    Result<> set_widths();

    lxw_workbook* workbook_ = nullptr;
    lxw_worksheet* sheet_ = nullptr;
    lxw_format* header_format_ = nullptr;
    lxw_format* date_format_ = nullptr;
    lxw_format* datetime_format_ = nullptr;
    lxw_format* time_format_ = nullptr;
    std::string path_;
    std::string tmpdir_;
    std::vector<Kind> kinds_;
    std::optional<std::vector<std::string>> headers_;
    std::vector<lxw_worksheet*> worksheets_;
    std::vector<double> widths_; // the widest value of each column among the rows measured
    std::uint64_t measured_rows_ = 0;
    std::uint32_t sheets_ = 0;
    std::uint32_t next_row_ = 0;
    std::uint64_t truncated_ = 0;
    std::string buffer_; // the NUL-terminated copy the writer needs of each text
};

struct XlsxWritten {
    std::uint64_t rows = 0;
    std::uint32_t sheets = 0;
    std::uint64_t truncated_cells = 0;
};

Result<XlsxWritten> write_xlsx(db::Connection& conn, const query_engine::ExportQuery& query,
                               const std::optional<std::vector<std::string>>& headers,
                               const std::filesystem::path& temp, const std::atomic<bool>& cancel,
                               const Progress& progress);

} // namespace export_
