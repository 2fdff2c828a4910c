/*
 * Runs an export query and writes its rows to an Excel workbook through libxlsxwriter. write_xlsx
 * has the engine cast every column to text, reads each chunk through Strings views and passes one
 * row of cells at a time to Xlsx, which turns the text back into a number, date, time or boolean
 * by the column's Kind, or keeps it as text when that fails. Headers have to be set before the
 * first row, and finish comes last, because it sets the widths and closes the workbook. Xlsx owns
 * the workbook until then, so an early return frees it through the destructor.
 */
#include "export/xlsx.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>
#include <xlsxwriter.h>

#include <algorithm>
#include <charconv>
#include <cmath>

#include "base/names.hpp"
#include "base/text.hpp"

namespace export_ {

namespace {

// Above this limit neighbouring integers share one double: 9007199254740993 would come out as
// 9007199254740992. integer_cell refuses such values, so they are written as text with all their
// digits.
constexpr std::uint64_t max_exact_integer = 9'007'199'254'740'991ULL; // 2^53 - 1
// Compared once per chunk, not per row, so a report comes at the end of the chunk that reaches the
// step: with chunks of 2,048 rows the first one says 10,240.
constexpr std::uint64_t progress_step = 10'000;

Error writer_error(std::string_view what) {
    return Error{text::format("Could not write the Excel file: {}", what)};
}
Error writer_error(lxw_error error) { return writer_error(lxw_strerror(error)); }

// Reads exactly `count` ASCII digits from `pos` and returns false when the text is too short or
// holds anything else. After a failure inside the loop `out` holds a partial number, so callers
// use it only on success. There is no overflow check; the callers here ask for at most four
// digits.
bool digits(std::string_view s, std::size_t pos, std::size_t count, int& out) {
    if (pos + count > s.size()) {
        return false;
    }
    out = 0;
    for (std::size_t i = pos; i < pos + count; ++i) {
        if (s[i] < '0' || s[i] > '9') {
            return false;
        }
        out = out * 10 + (s[i] - '0');
    }
    return true;
}

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
    // January and February count as the last months of the year before, which puts a leap day at
    // the very end of a year, where it shifts no other month.
    y -= m <= 2;
    // Division truncates towards zero, so the 399 makes negative years round down; yoe then stays
    // within 0 to 399.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    // The month term gives the days before a month in a year that starts in March: 0 for March, 31
    // for April, 61 for May.
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era of 400 years has 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01.
    // For 2000-02-29 the era is 4 and doe is 146096, which gives 11016.
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// 2000 is a leap year and 1900 is not, so the text "1900-02-29" fails the day check in
// excel_datetime and stays text.
bool leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// `m` must be 1 to 12, as it indexes the table; excel_datetime tests the month before it calls
// this.
int month_days(int y, int m) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && leap(y) ? 29 : days[m - 1];
}

// Seconds since midnight of "hh:mm:ss" with an optional fraction, the whole of `s`.
std::optional<double> clock_seconds(std::string_view s) {
    int hour = 0, minute = 0, second = 0;
    // The length test comes first because s[2] and s[5] are read without a check of their own.
    // "12:30:15.5" gives 45015.5.
    if (s.size() < 8 || !digits(s, 0, 2, hour) || s[2] != ':' || !digits(s, 3, 2, minute) || s[5] != ':' ||
        !digits(s, 6, 2, second) || hour > 23 || minute > 59 || second > 59) {
        return std::nullopt;
    }
    double fraction = 0;
    if (s.size() > 8) {
        // After the seconds only a full stop with at least one digit may follow, so "12:00:00."
        // and a trailing zone offset are both refused.
        if (s[8] != '.' || s.size() == 9) {
            return std::nullopt;
        }
        double scale = 0.1;
        for (std::size_t i = 9; i < s.size(); ++i) {
            if (s[i] < '0' || s[i] > '9') {
                return std::nullopt;
            }
            fraction += (s[i] - '0') * scale;
            scale /= 10;
        }
    }
    return hour * 3600.0 + minute * 60.0 + second + fraction;
}

// The spreadsheet keeps milliseconds: a fraction of a second keeps at most three digits.
std::string_view to_milliseconds(std::string_view s) {
    if (const auto dot = s.find('.'); dot != std::string_view::npos) {
        // The full stop and three digits are kept, and substr stops at the end of a shorter text.
        // "12:00:00.123987" becomes "12:00:00.123": cutting instead of rounding means the fraction
        // can't carry into the next second.
        return s.substr(0, dot + 4);
    }
    return s;
}

// How many characters of the spreadsheet's font the longest line of a text takes: East Asian wide
// and full-width characters take two, combining marks none. Counting stops past `enough`.
double display_width(std::string_view s, double enough) {
    double widest = 0;
    double line = 0;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(s.data());
    // U8_NEXT works with 32-bit signed indexes, so a longer text is measured only up to INT32_MAX
    // bytes.
    const auto size = static_cast<std::int32_t>(std::min<std::size_t>(s.size(), INT32_MAX));
    for (std::int32_t i = 0; i < size && widest <= enough;) {
        UChar32 c = 0;
        // Moves `i` past the whole sequence it decodes and sets `c` negative for ill-formed bytes,
        // so the loop has no increment of its own.
        U8_NEXT(bytes, i, size, c);
        if (c == '\n') {
            widest = std::max(widest, line);
            line = 0;
            continue;
        }
        if (c < 0) {
            line += 1; // an invalid byte shows as one replacement character
        } else if (u_getCombiningClass(c) != 0 || u_charType(c) == U_NON_SPACING_MARK ||
                   u_charType(c) == U_ENCLOSING_MARK) {
            continue;
        } else {
            const auto width = u_getIntPropertyValue(c, UCHAR_EAST_ASIAN_WIDTH);
            line += width == U_EA_WIDE || width == U_EA_FULLWIDTH ? 2 : 1;
        }
    }
    // The last line has no line break to close it, so it is compared here. A line "ab" followed by
    // one of two wide characters gives 4.
    return std::max(widest, line);
}

// Accepts an optional sign and decimal digits, nothing else. An empty result tells row to write
// the value as text.
std::optional<double> integer_cell(std::string_view s) {
    std::size_t i = 0;
    bool negative = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        i = 1;
    }
    // Catches both an empty text and a sign with no digits after it.
    if (i == s.size()) {
        return std::nullopt;
    }
    std::uint64_t magnitude = 0;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9') {
            return std::nullopt;
        }
        magnitude = magnitude * 10 + static_cast<std::uint64_t>(s[i] - '0');
        // Testing after each digit keeps the magnitude small enough that the next multiplication
        // by ten can't overflow 64 bits, however long the text is.
        if (magnitude > max_exact_integer) {
            return std::nullopt;
        }
    }
    const auto value = static_cast<double>(magnitude);
    return negative ? -value : value;
}

std::optional<double> float_cell(std::string_view s) {
    // std::from_chars takes a leading minus but no plus, so the plus is removed first. A second
    // sign is refused, or "+-5" would be read as -5.
    if (!s.empty() && s[0] == '+') {
        s.remove_prefix(1);
        if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
            return std::nullopt;
        }
    }
    double value = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::general);
    // The whole text must be consumed. from_chars also parses "inf" and "nan", which a numeric
    // cell can't hold, so the finite test sends them to a text cell.
    if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

// Serves only the error message in Strings::of; a type without a name here shows its numeric id.
std::string type_name(duckdb_type type) {
    switch (type) {
    case DUCKDB_TYPE_BLOB:
        return "BLOB";
    case DUCKDB_TYPE_BOOLEAN:
        return "BOOLEAN";
    case DUCKDB_TYPE_BIGINT:
        return "BIGINT";
    case DUCKDB_TYPE_DOUBLE:
        return "DOUBLE";
    case DUCKDB_TYPE_DATE:
        return "DATE";
    case DUCKDB_TYPE_TIMESTAMP:
        return "TIMESTAMP";
    default:
        return text::format("type {}", static_cast<int>(type));
    }
}

} // namespace

std::optional<double> excel_datetime(std::string_view s) {
    s = to_milliseconds(s);
    int year = 0, month = 0, day = 0;
    // The first digits call and the length test guard the fixed positions read after them. A year
    // of five digits fails because s[4] is then a digit and not a hyphen.
    if (!digits(s, 0, 4, year) || s.size() < 10 || s[4] != '-' || !digits(s, 5, 2, month) || s[7] != '-' ||
        !digits(s, 8, 2, day)) {
        return std::nullopt;
    }
    if (year < 1900 || year > 9999 || month < 1 || month > 12 || day < 1 || day > month_days(year, month)) {
        return std::nullopt;
    }
    double seconds = 0;
    if (s.size() > 10) {
        // A date alone means midnight. Anything after it must be one space and a complete clock
        // time; otherwise the whole value is refused and no part of it is dropped.
        const auto clock = s[10] == ' ' ? clock_seconds(s.substr(11)) : std::nullopt;
        if (!clock) {
            return std::nullopt;
        }
        seconds = *clock;
    }
    // Serial 1 is 1900-01-01; the spreadsheet counts a 29 February 1900 that never was, so dates
    // from March 1900 on are one day further along.
    std::int64_t serial = days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) -
                          days_from_civil(1899, 12, 30);
    // Counting from 1899-12-30 gives 2 for 1900-01-01, so January and February 1900 go back by
    // one: 1900-02-28 is 59 and 1900-03-01 is 61, with 60 left for the day that never was.
    if (year == 1900 && month <= 2) {
        serial -= 1;
    }
    // The time is the fraction of a day: 2024-01-01 12:00:00 becomes 45292.5.
    return static_cast<double>(serial) + seconds / 86400.0;
}

std::optional<double> excel_time(std::string_view s) {
    // 24:00:00, which the engine allows, is no time of day: the format would show it as 00:00:00.
    const auto seconds = clock_seconds(to_milliseconds(s));
    if (!seconds) {
        return std::nullopt;
    }
    // A time alone is a day fraction with no date part, so 18:00:00 becomes 0.75.
    return *seconds / 86400.0;
}

// ---------------------------------------------------------------------------------------------

Result<Strings> Strings::of(const db::Chunk& chunk, std::uint64_t column) {
    duckdb_vector vector = duckdb_data_chunk_get_vector(chunk.raw(), column);
    duckdb_logical_type logical = duckdb_vector_get_column_type(vector);
    const duckdb_type type = duckdb_get_type_id(logical);
    // The logical type is a handle the caller has to destroy, so its id is read first and the
    // handle is released before either return.
    duckdb_destroy_logical_type(&logical);
    // get reads the data as an array of duckdb_string_t, so a vector of another layout would be
    // misread. The casts in write_xlsx are what make every column VARCHAR.
    if (type != DUCKDB_TYPE_VARCHAR) {
        return fail(text::format("Export failed: unexpected column layout {}", type_name(type)));
    }
    // Both pointers refer to memory of the chunk, so the views and the strings taken from them are
    // valid only while that chunk lives.
    return Strings(duckdb_vector_get_data(vector), duckdb_vector_get_validity(vector));
}

Result<> Strings::of_each(const db::Chunk& chunk, std::size_t columns, std::vector<Strings>& out) {
    // The caller passes the same vector for every chunk; clearing drops the views of the previous
    // one and keeps the storage. After a failure it holds only the columns before the failing one.
    out.clear();
    for (std::size_t c = 0; c < columns; ++c) {
        auto view = TRY(of(chunk, c));
        out.push_back(view);
    }
    return {};
}

std::optional<std::string_view> Strings::get(std::uint64_t row) const {
    // The engine gives no validity mask when a vector has no NULLs, so a null pointer means that
    // every row is valid.
    if (validity_ != nullptr && !duckdb_validity_row_is_valid(validity_, row)) {
        return std::nullopt;
    }
    // This has to be a reference: a short string is stored inside the duckdb_string_t itself, and
    // a view into a local copy would dangle after the return.
    auto& s = static_cast<duckdb_string_t*>(data_)[row];
    return std::string_view(duckdb_string_t_data(&s), duckdb_string_t_length(s));
}

// ---------------------------------------------------------------------------------------------

Result<Xlsx> Xlsx::create(const std::filesystem::path& temp, std::vector<Kind> kinds) {
    Xlsx x;
    x.path_ = temp.native();
    x.tmpdir_ = temp.has_parent_path() ? temp.parent_path().native() : std::string(".");
    x.kinds_ = std::move(kinds);
    x.widths_.assign(x.kinds_.size(), 0);
    // Worksheet rows go to scratch files beside the target rather than to /tmp, so a large export
    // needs room only on the disk it is written to.
    lxw_workbook_options options{};
    // In this mode the library keeps only the current row in memory and flushes it when a later
    // one begins, so rows have to be written from top to bottom and a finished row can't be
    // changed.
    options.constant_memory = LXW_TRUE;
    options.tmpdir = x.tmpdir_.data();
    // ZIP64 lets the archive and the sheets in it pass the 4 GB limit of the plain zip format.
    options.use_zip64 = LXW_TRUE;
    x.workbook_ = workbook_new_opt(x.path_.c_str(), &options);
    if (x.workbook_ == nullptr) {
        return std::unexpected(writer_error("could not create the workbook"));
    }
    // The workbook owns its formats and frees them with itself, so these pointers are never freed
    // on their own and are valid only as long as it is.
    x.header_format_ = workbook_add_format(x.workbook_);
    format_set_bold(x.header_format_);
    x.date_format_ = workbook_add_format(x.workbook_);
    format_set_num_format(x.date_format_, "yyyy-mm-dd");
    x.datetime_format_ = workbook_add_format(x.workbook_);
    format_set_num_format(x.datetime_format_, "yyyy-mm-dd hh:mm:ss");
    x.time_format_ = workbook_add_format(x.workbook_);
    format_set_num_format(x.time_format_, "hh:mm:ss");
    return x;
}

Xlsx::Xlsx(Xlsx&& other) noexcept
    : workbook_(other.workbook_), sheet_(other.sheet_), header_format_(other.header_format_),
      date_format_(other.date_format_), datetime_format_(other.datetime_format_),
      time_format_(other.time_format_), path_(std::move(other.path_)), tmpdir_(std::move(other.tmpdir_)),
      kinds_(std::move(other.kinds_)), headers_(std::move(other.headers_)),
      worksheets_(std::move(other.worksheets_)), widths_(std::move(other.widths_)),
      measured_rows_(other.measured_rows_), sheets_(other.sheets_), next_row_(other.next_row_),
      truncated_(other.truncated_) {
    // Leaves one owner: without this the destructor of the moved-from object would free the
    // workbook that this object, its sheets and its formats still use.
    other.workbook_ = nullptr;
}

Xlsx::~Xlsx() {
    // Reached with a workbook only when finish did not get to close it, as after an error or a
    // cancel. It is then freed without being saved.
    if (workbook_ != nullptr) {
        lxw_workbook_free(workbook_);
    }
}

Result<> Xlsx::add_sheet() {
    ++sheets_;
    const std::string name = sheets_ == 1 ? std::string("Data") : text::format("Data {}", sheets_);
    sheet_ = workbook_add_worksheet(workbook_, name.c_str());
    if (sheet_ == nullptr) {
        return std::unexpected(writer_error(text::format("could not add the sheet '{}'", name)));
    }
    worksheets_.push_back(sheet_);
    next_row_ = 0;
    // The headers are repeated on every sheet. They take row 0, so data starts at row 1 with
    // headers and at row 0 without.
    if (headers_) {
        for (std::size_t c = 0; c < headers_->size(); ++c) {
            const lxw_error e = worksheet_write_string(sheet_, 0, static_cast<lxw_col_t>(c),
                                                       (*headers_)[c].c_str(), header_format_);
            if (e != LXW_NO_ERROR) {
                return std::unexpected(writer_error(e));
            }
        }
        worksheet_freeze_panes(sheet_, 1, 0);
        next_row_ = 1;
    }
    return {};
}

Result<> Xlsx::write_text(std::uint16_t column, std::string_view value) {
    // A text never has more characters than bytes, so one within the limit by bytes needs no
    // count.
    if (value.size() > cell_characters) {
        // Count scalar values: every byte that does not continue a UTF-8 sequence starts one.
        std::size_t chars = 0;
        std::size_t cut = value.size();
        for (std::size_t i = 0; i < value.size(); ++i) {
            if ((static_cast<unsigned char>(value[i]) & 0xC0) != 0x80) {
                // The cut is made where one character too many would start, so no UTF-8 sequence
                // is split. With a limit of 3, "añbc" is cut at byte 4 and keeps "añb"; a text of
                // exactly 3 characters stays whole and isn't counted as truncated.
                if (chars == cell_characters) {
                    cut = i;
                    break;
                }
                ++chars;
            }
        }
        if (cut < value.size()) {
            value = value.substr(0, cut);
            ++truncated_;
        }
    }
    // The library wants a null-terminated string, which a view doesn't promise. The member buffer
    // keeps its storage from one cell to the next.
    buffer_.assign(value);
    const lxw_error e = worksheet_write_string(sheet_, next_row_, column, buffer_.c_str(), nullptr);
    if (e != LXW_NO_ERROR) {
        return std::unexpected(writer_error(e));
    }
    return {};
}

Result<> Xlsx::row(std::span<const std::optional<std::string_view>> cells) {
    // Opens the first sheet lazily and a further one when the current sheet is full. next_row_
    // includes the header row, so a sheet with headers holds one data row fewer.
    if (sheet_ == nullptr || next_row_ >= sheet_rows) {
        TRY(add_sheet());
    }
    const bool measuring = measured_rows_ < width_sample_rows;
    const std::size_t n = std::min(kinds_.size(), cells.size());
    for (std::size_t c = 0; c < n; ++c) {
        // A NULL leaves its cell empty and adds nothing to the width; the cells after it keep
        // their own columns.
        if (!cells[c]) {
            continue;
        }
        const std::string_view value = *cells[c];
        const auto column = static_cast<lxw_col_t>(c);
        lxw_error e = LXW_NO_ERROR;
        // What the cell shows, in characters, once it is written as other than text.
        std::optional<double> shown;
        // Each case writes the cell only if the text converts, and sets `shown` when it does. An
        // empty `shown` after the switch therefore means that nothing was written yet and the
        // value goes out as text.
        switch (kinds_[c]) {
        case Kind::integer:
            if (auto number = integer_cell(value)) {
                e = worksheet_write_number(sheet_, next_row_, column, *number, nullptr);
                shown = static_cast<double>(value.size());
            }
            break;
        case Kind::floating:
            if (auto number = float_cell(value)) {
                e = worksheet_write_number(sheet_, next_row_, column, *number, nullptr);
                shown = static_cast<double>(value.size());
            }
            break;
        case Kind::boolean:
            if (value == "true" || value == "false") {
                e = worksheet_write_boolean(sheet_, next_row_, column, value == "true", nullptr);
                shown = 5; // FALSE
            }
            break;
        case Kind::date:
            if (auto serial = excel_datetime(value)) {
                e = worksheet_write_number(sheet_, next_row_, column, *serial, date_format_);
                shown = 10; // yyyy-mm-dd
            }
            break;
        case Kind::timestamp:
            if (auto serial = excel_datetime(value)) {
                e = worksheet_write_number(sheet_, next_row_, column, *serial, datetime_format_);
                shown = 19; // yyyy-mm-dd hh:mm:ss
            }
            break;
        case Kind::time:
            if (auto fraction = excel_time(value)) {
                e = worksheet_write_number(sheet_, next_row_, column, *fraction, time_format_);
                shown = 8; // hh:mm:ss
            }
            break;
        case Kind::text:
            break;
        }
        if (e != LXW_NO_ERROR) {
            return std::unexpected(writer_error(e));
        }
        if (!shown) {
            TRY(write_text(column, value));
            // Decoding the text is needed only for the sampled rows. For later ones `shown` may
            // stay empty, which is why it is read below under the same condition.
            if (measuring) {
                shown = display_width(value, max_column_width);
            }
        }
        if (measuring) {
            measure(c, *shown);
        }
    }
    if (measuring) {
        ++measured_rows_;
    }
    // Advances even when every cell was NULL, so an empty row still takes its place in the sheet.
    ++next_row_;
    return {};
}

void Xlsx::measure(std::size_t column, double width) { widths_[column] = std::max(widths_[column], width); }

// A spreadsheet keeps no width of its own for a column: without one, dates show as "###" and large
// amounts in exponent form. Each column gets the width of its header (bold, so a little wider) or of
// its widest value among the first rows, with a margin, on every sheet.
Result<> Xlsx::set_widths() {
    for (std::size_t c = 0; c < widths_.size(); ++c) {
        double wanted = widths_[c];
        if (headers_ && c < headers_->size()) {
            wanted = std::max(wanted, display_width((*headers_)[c], max_column_width) * 1.1);
        }
        // A column of dates is 10 wide, and a header of ten narrow characters counts as 11, so the
        // column gets 13 unless a bound changes it. The bounds apply after the margin.
        const double width = std::clamp(wanted + 2, min_column_width, max_column_width);
        for (lxw_worksheet* sheet : worksheets_) {
            const auto column = static_cast<lxw_col_t>(c);
            const lxw_error e = worksheet_set_column(sheet, column, column, width, nullptr);
            if (e != LXW_NO_ERROR) {
                return std::unexpected(writer_error(e));
            }
        }
    }
    return {};
}

Result<Xlsx::Finished> Xlsx::finish() {
    // A query without rows never reached add_sheet, so one is added here and the file still has a
    // sheet, with the headers if there are any.
    if (sheet_ == nullptr) {
        TRY(add_sheet());
    }
    TRY(set_widths());
    lxw_workbook* workbook = workbook_;
    workbook_ = nullptr; // closing frees it, whatever the outcome
    // The file is put together and written here, so a full disk may show only at this point. The
    // sheet and format pointers dangle afterwards, so no row may follow.
    const lxw_error e = workbook_close(workbook);
    if (e != LXW_NO_ERROR) {
        return std::unexpected(writer_error(e));
    }
    return Finished{sheets_, truncated_};
}

// ---------------------------------------------------------------------------------------------

Result<XlsxWritten> write_xlsx(db::Connection& conn, const query_engine::ExportQuery& query,
                               const std::optional<std::vector<std::string>>& headers,
                               const std::filesystem::path& temp, const std::atomic<bool>& cancel,
                               const Progress& progress) {
    // Tested before anything is prepared or created, so a query that is too wide leaves nothing
    // behind.
    if (query.columns.size() > sheet_columns) {
        return fail("Excel sheets hold at most 16,384 columns");
    }
    std::string select;
    std::vector<Kind> kinds;
    kinds.reserve(query.columns.size());
    for (const auto& column : query.columns) {
        if (!select.empty()) {
            select += ", ";
        }
        select += text::format("CAST({} AS VARCHAR)", names::quote_ident(column.name));
        // The kind comes from the column's type in the table, since after the cast the result says
        // only VARCHAR.
        kinds.push_back(kind_of(column.sql_type));
    }
    auto statement = conn.prepare(text::format("SELECT {} {}", select, query.statement_tail()));
    if (!statement) {
        return std::unexpected(failed(cancel.load(), statement.error()));
    }
    auto xlsx = TRY(Xlsx::create(temp, std::move(kinds)));
    if (headers) {
        xlsx.set_headers(*headers);
    }
    if (auto bound = query_engine::bind_params(*statement, query.params); !bound) {
        return std::unexpected(failed(cancel.load(), bound.error()));
    }
    auto stream = statement->stream();
    if (!stream) {
        return std::unexpected(failed(cancel.load(), stream.error()));
    }
    if (cancel.load()) {
        return fail("Export cancelled");
    }

    const std::size_t columns = query.columns.size();
    std::vector<Strings> views;
    // One row of views, reused for all rows. They point into the current chunk, so row has to
    // finish with them before the next chunk is fetched.
    std::vector<std::optional<std::string_view>> cells(columns);
    std::uint64_t total = 0;
    std::uint64_t reported = 0;
    for (;;) {
        auto next = stream->next();
        if (!next) {
            return std::unexpected(failed(cancel.load(), next.error()));
        }
        // A failed `next` is an error, while a successful but empty one marks the end of the rows.
        if (!*next) {
            break;
        }
        const db::Chunk& chunk = **next;
        TRY(Strings::of_each(chunk, columns, views));
        const std::uint64_t size = chunk.size();
        for (std::uint64_t r = 0; r < size; ++r) {
            for (std::size_t c = 0; c < columns; ++c) {
                cells[c] = views[c].get(r);
            }
            TRY(xlsx.row(cells));
        }
        total += size;
        // `progress` may be empty. Rows after the last full step are not reported here; the caller
        // learns the total from the result.
        if (progress && total - reported >= progress_step) {
            progress(total);
            reported = total;
        }
        // Asked once per chunk, so a cancel takes effect after the rows of the current chunk
        // unless the engine fails first.
        if (cancel.load()) {
            return fail("Export cancelled");
        }
    }
    auto finished = TRY(xlsx.finish());
    return XlsxWritten{total, finished.sheets, finished.truncated_cells};
}

} // namespace export_
