/*
 * Turns raw numbers and date text into typed values. parse_number reads a number from text and
 * hands it to number_cell, which uses the cell's format class and the date system to choose
 * between a plain number, a duration, a time of day and a date. iso_serial goes from ISO date text
 * to a serial number, counting days with days_from_civil. Text that does not match in full gives
 * none.
 */
#include "workbook/cell_values.hpp"

#include <charconv>
#include <cmath>

namespace workbook::detail {
namespace {

// 9999-12-31 plus one day, the end of Excel's calendar in each system, and 0001-01-01, the first day
// an office suite writes before the epoch as a serial below zero.
constexpr double end_of_calendar_1900 = 2958466.0;
// The 1904 limits are the 1900 limits less 1462, the days from 1899-12-30 to 1904-01-01.
constexpr double end_of_calendar_1904 = 2958466.0 - 1462.0;
constexpr double start_of_calendar_1900 = -693593.0;
constexpr double start_of_calendar_1904 = -695055.0;

// Days from 1970-01-01 to a Gregorian date, counted in years that start in March so that the leap
// day comes last. 1970-01-01 becomes year 1969, era 4, yoe 369, doy 306 and doe 135080, which
// gives 0.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2 ? 1 : 0;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' || s.front() == '\r')) {
        s.remove_prefix(1);
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r')) {
        s.remove_suffix(1);
    }
    return s;
}

// Reads exactly count digits and advances pos past them. On failure pos stays at the offending
// character and out holds a partial value, so callers must give up.
bool read_digits(std::string_view s, std::size_t& pos, std::size_t count, unsigned& out) {
    out = 0;
    for (std::size_t k = 0; k < count; ++k, ++pos) {
        if (pos >= s.size() || s[pos] < '0' || s[pos] > '9') {
            return false;
        }
        out = out * 10 + static_cast<unsigned>(s[pos] - '0');
    }
    return true;
}

} // namespace

Cell number_cell(double value, FormatClass format, DateSystem system) {
    // A duration has no calendar limits, so negative and very large values are kept. NaN and
    // infinity fail every range test below and come back as plain numbers.
    if (format == FormatClass::Duration && std::isfinite(value)) {
        return DateTime{value, true, system};
    }
    // A time format over a value of a day or more hides a date that is there all the same.
    if (format == FormatClass::TimeOfDay && value >= 0 && value < 1) {
        return DateTime{value, false, system, true};
    }
    const double start = system == DateSystem::Excel1900 ? start_of_calendar_1900 : start_of_calendar_1904;
    const double end = system == DateSystem::Excel1900 ? end_of_calendar_1900 : end_of_calendar_1904;
    // A time format over 1.5 arrives here and becomes a full date and time. Outside the calendar
    // the value stays a plain number.
    if ((format == FormatClass::DateTime || format == FormatClass::TimeOfDay) && value >= start &&
        value < end) {
        return DateTime{value, false, system};
    }
    return value;
}

std::optional<Cell> parse_number(std::string_view text, FormatClass format, DateSystem system) {
    text = trim(text);
    if (text.empty()) {
        return std::nullopt;
    }
    const char* first = text.data();
    const char* last = text.data() + text.size();
    // Trying an integer first keeps digits a double would lose, as in 9007199254740993. "12.5"
    // stops at the point and falls through to the double, as does an integer too large for 64
    // bits.
    if (format == FormatClass::Number) {
        std::int64_t integer = 0;
        const auto r = std::from_chars(first, last, integer);
        if (r.ec == std::errc() && r.ptr == last) {
            return Cell(integer);
        }
    }
    double value = 0;
    // std::from_chars does not accept a leading plus sign.
    if (*first == '+') {
        ++first;
    }
    const auto r = std::from_chars(first, last, value);
    // The end pointer alone is not enough: after a lone "+" nothing is left, so it already equals
    // last and only the error code shows the failure.
    if (r.ptr != last || (r.ec != std::errc() && r.ec != std::errc::result_out_of_range)) {
        return std::nullopt;
    }
    return number_cell(value, format, system);
}

std::optional<double> iso_serial(std::string_view text, DateSystem system) {
    text = trim(text);
    std::size_t pos = 0;
    unsigned year = 0, month = 0, day = 0;
    // Each bounds test must precede the pos++ read beside it; the short-circuit order keeps a
    // truncated date from reading past the end.
    if (!read_digits(text, pos, 4, year) || pos >= text.size() || text[pos++] != '-' ||
        !read_digits(text, pos, 2, month) || pos >= text.size() || text[pos++] != '-' ||
        !read_digits(text, pos, 2, day)) {
        return std::nullopt;
    }
    if (month < 1 || month > 12 || day < 1 || day > 31) {
        return std::nullopt;
    }
    double fraction = 0;
    if (pos < text.size() && (text[pos] == 'T' || text[pos] == ' ')) {
        ++pos;
        unsigned hour = 0, minute = 0, second = 0;
        // Once a separator is present, hours and minutes are required; seconds and their decimals
        // are optional.
        if (!read_digits(text, pos, 2, hour) || pos >= text.size() || text[pos++] != ':' ||
            !read_digits(text, pos, 2, minute)) {
            return std::nullopt;
        }
        double seconds = 0;
        if (pos < text.size() && text[pos] == ':') {
            ++pos;
            if (!read_digits(text, pos, 2, second)) {
                return std::nullopt;
            }
            seconds = second;
            if (pos < text.size() && text[pos] == '.') {
                double scale = 0.1;
                ++pos;
                while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
                    seconds += (text[pos] - '0') * scale;
                    scale /= 10;
                    ++pos;
                }
            }
        }
        if (hour > 23 || minute > 59 || second > 59) {
            return std::nullopt;
        }
        fraction = (hour * 3600.0 + minute * 60.0 + seconds) / 86400.0;
    }
    // The Z is accepted but shifts nothing. An offset such as "+02:00" is left over and fails the
    // next test.
    if (pos < text.size() && text[pos] == 'Z') {
        ++pos;
    }
    if (pos != text.size()) {
        return std::nullopt;
    }
    std::int64_t days = 0;
    if (system == DateSystem::Excel1904) {
        days = days_from_civil(year, month, day) - days_from_civil(1904, 1, 1);
    } else {
        // 1900-01-01 is 2 days after the base and becomes serial 1, 1900-02-28 goes from 60 to 59,
        // and 1900-03-01 stays 61.
        days = days_from_civil(year, month, day) - days_from_civil(1899, 12, 30);
        if (days <= 60) { // before 1900-03-01 the serials skip the phantom 29 February
            --days;
        }
    }
    // Dates before serial 0 are refused here, although number_cell accepts negative serials.
    // Serial 0 is 1899-12-31 in the 1900 system and 1904-01-01 in the other.
    if (days < 0) {
        return std::nullopt;
    }
    return static_cast<double>(days) + fraction;
}

} // namespace workbook::detail
