#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace workbook {

enum class DateSystem : std::uint8_t { Excel1900, Excel1904 };

struct Empty {
    bool operator==(const Empty&) const = default;
};

struct Text {
    std::string value;
    bool operator==(const Text&) const = default;
};

// An Excel serial number shown through a date or time format. Durations keep the raw number
// because an elapsed time has no calendar form; a time of day (a fraction of a day shown through a
// format without a date) has no date.
struct DateTime {
    double serial = 0;
    bool duration = false;
    DateSystem system = DateSystem::Excel1900;
    bool time_of_day = false;
    bool operator==(const DateTime&) const = default;
};

// OpenDocument keeps dates and times as ISO 8601 text; it is passed on untouched.
struct IsoDateTime {
    std::string value;
    bool operator==(const IsoDateTime&) const = default;
};

struct IsoDuration {
    std::string value;
    bool operator==(const IsoDuration&) const = default;
};

// The code the spreadsheet showed ("#DIV/0!", "#N/A", ...), kept for diagnostics only.
struct ErrorValue {
    std::string code;
    bool operator==(const ErrorValue&) const = default;
};

using Cell =
    std::variant<Empty, std::int64_t, double, Text, bool, DateTime, IsoDateTime, IsoDuration, ErrorValue>;

inline bool is_empty(const Cell& cell) { return std::holds_alternative<Empty>(cell); }

// A serial number split into its calendar fields.
struct CalendarParts {
    std::int64_t year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
    bool operator==(const CalendarParts&) const = default;
};

// Serial 1 is 1900-01-01 and serial 60 is the 29 February 1900 that Excel keeps for Lotus
// compatibility; in the 1904 system serial 0 is 1904-01-01. A serial below zero (written by office
// suites that keep dates before the epoch) counts back from 1899-12-30, as serials from 61 on count
// forward from it, or from 1904-01-01. The time of day is truncated to whole
// seconds and the rest rounded to milliseconds (halves away from zero); a rounding up to a whole
// second carries into the next second, minute, hour and day. The serial must be finite.
CalendarParts split_serial(double serial, DateSystem system);

// "2023-03-15", or "2023-03-15 08:05:09" / "2023-03-15 08:05:09.120" when there is a time of day.
std::string calendar_text(const CalendarParts& parts);
// "08:05:09", or "08:05:09.120" with milliseconds.
std::string time_text(const CalendarParts& parts);

// The shortest decimal text that reads back as the same double, without an exponent; integral
// values below 9e15 in magnitude are written as integers ("42", and "0" for minus zero).
std::string float_text(double value);

// The text a staged column stores for one cell; error and empty cells give empty text. A time of
// day and an OpenDocument duration below one day are written as a time ("08:30:00").
std::string to_text(const Cell& cell);

} // namespace workbook
