/*
 * Renders cells as text. to_text dispatches on the variant's type; a calendar serial goes through
 * split_serial, which separates day from time and has set_date find the date, and then to
 * calendar_text or time_text. ISO durations below one day are turned into a serial and take the
 * same path, so both kinds of time cell look alike. Numbers, and serials without a usable calendar
 * form, are written in fixed notation.
 */
#include "workbook/cell.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>

namespace workbook {
namespace {

// Days since 1970-01-01 to a proleptic Gregorian date (H. Hinnant's civil_from_days).
void civil_from_days(std::int64_t z, CalendarParts& out) {
    // Counts from 0000-03-01, so that the leap day is the last day of each computed year. For z =
    // 0 this gives 719468, era 4, doe 135080, yoe 369, doy 306 and mp 10, which is 1970-01-01.
    z += 719468;
    // The adjustment makes the division round down for negative days too, which keeps doe within 0
    // to 146096.
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<std::uint64_t>(z - era * 146097);
    const std::uint64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::uint64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::uint64_t mp = (5 * doy + 2) / 153;
    out.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    out.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    // January and February close the March-based year, so they belong to the next calendar year.
    out.year = static_cast<std::int64_t>(yoe) + era * 400 + (out.month <= 2 ? 1 : 0);
}

constexpr std::int64_t days_1899_12_30 = -25569; // 1899-12-30 relative to 1970-01-01
constexpr std::int64_t days_1904_01_01 = -24107;

void set_date(std::int64_t whole_days, DateSystem system, CalendarParts& out) {
    if (system == DateSystem::Excel1904) {
        civil_from_days(days_1904_01_01 + whole_days, out);
        return;
    }
    // The conversion below follows the real calendar and can never produce this date, so it is
    // filled in by hand. Serial 59 is 1900-02-28 and serial 61 is 1900-03-01.
    if (whole_days == 60) {
        out.year = 1900;
        out.month = 2;
        out.day = 29;
        return;
    }
    // Before the phantom leap day the serials run one day later than the real calendar; below zero
    // they count back from the day before serial 1 as other office suites write them.
    civil_from_days(days_1899_12_30 + whole_days + (whole_days >= 0 && whole_days < 60 ? 1 : 0), out);
}

// Beyond this the day count no longer fits the arithmetic above; such cells are written as numbers.
constexpr double max_calendar_serial = 1e12;

} // namespace

CalendarParts split_serial(double serial, DateSystem system) {
    CalendarParts parts;
    // Rounding down rather than towards zero keeps the time of day non-negative: -0.25 becomes day
    // -1 at 18:00.
    auto whole_days = static_cast<std::int64_t>(std::floor(serial));
    const double seconds_of_day = (serial - std::floor(serial)) * 86400.0;
    auto seconds = static_cast<std::int64_t>(seconds_of_day);
    auto millis =
        static_cast<std::int64_t>(std::round((seconds_of_day - static_cast<double>(seconds)) * 1000.0));
    // Multiplying the fraction back can land just below a whole second: 30599.9999999 splits into
    // 30599 and 1000 ms, which becomes 30600 and 0.
    if (millis >= 1000) {
        ++seconds;
        millis = 0;
    }
    // A time that rounds up to midnight belongs to the next day rather than to an hour 24.
    if (seconds >= 86400) {
        seconds -= 86400;
        ++whole_days;
    }
    // The date is set only after the carry above, since that may have moved whole_days.
    set_date(whole_days, system, parts);
    parts.hour = static_cast<int>(seconds / 3600);
    parts.minute = static_cast<int>(seconds / 60 % 60);
    parts.second = static_cast<int>(seconds % 60);
    parts.millisecond = static_cast<int>(millis);
    return parts;
}

std::string calendar_text(const CalendarParts& p) {
    std::array<char, 64> buf{};
    int n = std::snprintf(buf.data(), buf.size(), "%04lld-%02d-%02d", static_cast<long long>(p.year), p.month,
                          p.day);
    // Midnight counts as having no time, so a date-time at exactly 00:00:00 prints as a bare date.
    if (p.hour != 0 || p.minute != 0 || p.second != 0 || p.millisecond != 0) {
        n += std::snprintf(buf.data() + n, buf.size() - static_cast<std::size_t>(n), " %02d:%02d:%02d",
                           p.hour, p.minute, p.second);
        if (p.millisecond != 0) {
            n += std::snprintf(buf.data() + n, buf.size() - static_cast<std::size_t>(n), ".%03d",
                               p.millisecond);
        }
    }
    return std::string(buf.data(), static_cast<std::size_t>(n));
}

std::string time_text(const CalendarParts& p) {
    std::array<char, 32> buf{};
    int n = std::snprintf(buf.data(), buf.size(), "%02d:%02d:%02d", p.hour, p.minute, p.second);
    if (p.millisecond != 0) {
        n += std::snprintf(buf.data() + n, buf.size() - static_cast<std::size_t>(n), ".%03d", p.millisecond);
    }
    return std::string(buf.data(), static_cast<std::size_t>(n));
}

namespace {

// An ISO 8601 duration of hours, minutes and seconds below one day ("PT08H30M00S", as OpenDocument
// writes a time cell) as the time of day it shows; none for any other text.
std::optional<std::string> duration_as_time(std::string_view text) {
    // Four characters are the least that hold the prefix, one digit and a unit. A duration with a
    // day part, such as "P1DT2H", fails the prefix test and keeps its original text.
    if (!text.starts_with("PT") || text.size() < 4) {
        return std::nullopt;
    }
    double seconds = 0;
    std::size_t pos = 2;
    bool any = false;
    while (pos < text.size()) {
        double value = 0;
        const auto [end, ec] = std::from_chars(text.data() + pos, text.data() + text.size(), value);
        // A number that runs to the end of the text has no unit; rejecting it here also keeps the
        // read of the unit below in bounds.
        if (ec != std::errc() || end == text.data() + text.size() || value < 0) {
            return std::nullopt;
        }
        pos = static_cast<std::size_t>(end - text.data());
        const char unit = text[pos++];
        if (unit != 'H' && unit != 'M' && unit != 'S') {
            return std::nullopt;
        }
        seconds += value * (unit == 'H' ? 3600.0 : unit == 'M' ? 60.0 : 1.0);
        any = true;
    }
    if (!any || seconds >= 86400.0) {
        return std::nullopt;
    }
    // The sum goes through a serial to share the rounding in split_serial. "PT08H30M00S" adds up
    // to 30600 seconds, about 0.354167 of a day, and prints as "08:30:00". The date system does
    // not matter, as only the time fields are used.
    return time_text(split_serial(seconds / 86400.0, DateSystem::Excel1900));
}

std::string plain_float_text(double value) {
    if (std::isnan(value)) {
        return "NaN";
    }
    if (std::isinf(value)) {
        return value < 0 ? "-inf" : "inf";
    }
    // Fixed notation of the smallest subnormal needs about 330 characters.
    std::array<char, 1100> buf{};
    const auto res = std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::fixed);
    return std::string(buf.data(), res.ptr);
}

} // namespace

std::string float_text(double value) {
    // Below this limit a double holds every integer exactly and the cast cannot overflow. The cast
    // also drops the sign of minus zero.
    if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 9e15) {
        return std::to_string(static_cast<std::int64_t>(value));
    }
    return plain_float_text(value);
}

std::string to_text(const Cell& cell) {
    struct Visitor {
        std::string operator()(const Empty&) const { return {}; }
        std::string operator()(std::int64_t v) const { return std::to_string(v); }
        std::string operator()(double v) const { return float_text(v); }
        std::string operator()(const Text& t) const { return t.value; }
        std::string operator()(bool b) const { return b ? "true" : "false"; }
        std::string operator()(const DateTime& d) const {
            // This test must come before the split, which casts the serial to an integer and needs
            // it finite and in range.
            if (d.duration || !std::isfinite(d.serial) || std::fabs(d.serial) > max_calendar_serial) {
                return plain_float_text(d.serial);
            }
            if (d.time_of_day) {
                return time_text(split_serial(d.serial, d.system));
            }
            return calendar_text(split_serial(d.serial, d.system));
        }
        std::string operator()(const IsoDateTime& t) const { return t.value; }
        std::string operator()(const IsoDuration& t) const {
            return duration_as_time(t.value).value_or(t.value);
        }
        // The error code is dropped here, so in the text an error cell cannot be told from an
        // empty one.
        std::string operator()(const ErrorValue&) const { return {}; }
    };
    return std::visit(Visitor{}, cell);
}

} // namespace workbook
