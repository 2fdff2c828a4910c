/*
 * Pins down the text of every kind of cell and the conversions between numbers, ISO texts and date
 * serials. The first tests go from a typed cell to its text, through the calendar split for dates;
 * the last two go from a file's text to a serial or a typed cell. Both directions have to agree on
 * the 1900 system's extra day, serial 60, and on where the 1904 system starts.
 */
#include "workbook/cell.hpp"
#include "workbook/cell_values.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace workbook;

// One row of the table below; what names the case in a failure message.
struct TextCase {
    const char* what;
    Cell cell;
    const char* text;
};

constexpr auto d1900 = DateSystem::Excel1900;
constexpr auto d1904 = DateSystem::Excel1904;

TEST(CellText, EveryKindHasItsText) {
    // The time of day as a fraction of 86400 seconds: 08:05:09.120 is 29109.12 seconds, or about
    // 0.33691 of a day.
    const double ms_120 = 45000.0 + (8 * 3600 + 5 * 60 + 9.120) / 86400.0;
    // A DateTime lists its serial, whether it is a duration, its date system and, if given,
    // whether it shows only a time. Rounding to milliseconds must happen before the day is chosen:
    // 86399.9996 seconds after 45000 gives 2023-03-16 and not a time of 24:00:00. A negative
    // serial rounds down to its day, so -18109.25 is day -18110 plus 0.75, which is 18:00 on the
    // day before. ISO durations become a clock time only when they are shorter than a day;
    // PT36H00M00S stays as written.
    const TextCase cases[] = {
        {"serial with noon", DateTime{45000.5, false, d1900}, "2023-03-15 12:00:00"},
        {"whole-day serial", DateTime{45000, false, d1900}, "2023-03-15"},
        {"milliseconds", DateTime{ms_120, false, d1900}, "2023-03-15 08:05:09.120"},
        {"phantom leap day", DateTime{60, false, d1900}, "1900-02-29"},
        {"day after it", DateTime{61, false, d1900}, "1900-03-01"},
        {"day before it", DateTime{59, false, d1900}, "1900-02-28"},
        {"serial one", DateTime{1, false, d1900}, "1900-01-01"},
        {"serial zero", DateTime{0, false, d1900}, "1899-12-31"},
        {"1904 system", DateTime{45000, false, d1904}, "2027-03-16"},
        {"1904 day zero", DateTime{0, false, d1904}, "1904-01-01"},
        // Other office suites write days before the epoch counting back from 1899-12-30.
        {"before 1900", DateTime{-18109, false, d1900}, "1850-06-01"},
        {"before 1900 with a time", DateTime{-18109.25, false, d1900}, "1850-05-31 18:00:00"},
        {"before 1904", DateTime{-1401, false, d1904}, "1900-03-01"},
        {"time of day", DateTime{0.354166666666667, false, d1900, true}, "08:30:00"},
        {"midnight", DateTime{0, false, d1900, true}, "00:00:00"},
        {"a second before midnight", DateTime{0.999988425925926, false, d1900, true}, "23:59:59"},
        {"time with milliseconds", DateTime{(8 * 3600 + 5 * 60 + 9.12) / 86400.0, false, d1900, true},
         "08:05:09.120"},
        {"OpenDocument time", IsoDuration{"PT08H30M00S"}, "08:30:00"},
        {"OpenDocument time with a fraction", IsoDuration{"PT17H05M30.5S"}, "17:05:30.500"},
        {"ms rounding to a whole second", DateTime{45000.5 + 0.9996 / 86400.0, false, d1900},
         "2023-03-15 12:00:01"},
        {"rounding into the next day", DateTime{45000 + 86399.9996 / 86400.0, false, d1900}, "2023-03-16"},
        {"rounding onto the leap day", DateTime{59 + 86399.9999 / 86400.0, false, d1900}, "1900-02-29"},
        {"duration keeps the raw number", DateTime{1.5, true, d1900}, "1.5"},
        {"integral duration", DateTime{2.0, true, d1900}, "2"},
        {"integer", std::int64_t{-42}, "-42"},
        {"largest integer", std::numeric_limits<std::int64_t>::max(), "9223372036854775807"},
        {"integral float", 42.0, "42"},
        {"minus zero", -0.0, "0"},
        {"integral float below 9e15", 8999999999999998.0, "8999999999999998"},
        {"integral float at 9e15", 9e15, "9000000000000000"},
        {"fraction", 12.5, "12.5"},
        {"huge float", 1e20, "100000000000000000000"},
        {"tiny float", 1e-7, "0.0000001"},
        {"shortest round trip", 0.1, "0.1"},
        {"not a number", std::numeric_limits<double>::quiet_NaN(), "NaN"},
        {"infinity", std::numeric_limits<double>::infinity(), "inf"},
        {"minus infinity", -std::numeric_limits<double>::infinity(), "-inf"},
        {"string untouched", Text{"  padded "}, "  padded "},
        {"empty string", Text{""}, ""},
        {"true", true, "true"},
        {"false", false, "false"},
        {"ISO date-time", IsoDateTime{"2023-03-15T12:00:00"}, "2023-03-15T12:00:00"},
        {"ISO duration of a day or more", IsoDuration{"PT36H00M00S"}, "PT36H00M00S"},
        {"ISO duration with days", IsoDuration{"P1DT02H00M00S"}, "P1DT02H00M00S"},
        {"error", ErrorValue{"#DIV/0!"}, ""},
        {"empty", Empty{}, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(to_text(c.cell), c.text) << c.what;
    }
}

TEST(CellText, SplitGivesEveryField) {
    const double serial = 45000.0 + (23 * 3600 + 59 * 60 + 58.5) / 86400.0;
    // The half second must come out as 500 milliseconds and leave the seconds at 58, not rounded
    // to 59.
    EXPECT_EQ(split_serial(serial, d1900), (CalendarParts{2023, 3, 15, 23, 59, 58, 500}));
    // The last day with a four-digit year, the upper end of the dates Excel can show.
    EXPECT_EQ(split_serial(2958465.0, d1900), (CalendarParts{9999, 12, 31, 0, 0, 0, 0}));
}

TEST(CellText, ForeignDateTimeValuesNeverFail) {
    // A date-time built outside the readers may carry any double; the text must still be defined.
    EXPECT_EQ(to_text(DateTime{std::numeric_limits<double>::infinity(), false, d1900}), "inf");
    // Far outside any calendar, the value is written as a plain number without an exponent: a 1
    // and 300 more digits, hence 301 characters.
    EXPECT_EQ(to_text(DateTime{1e300, false, d1900}).size(), 301u);
    // Serial 0 is 1899-12-31, but negative serials count back from 1899-12-30, so -1 gives the
    // 29th and no whole serial yields the 30th.
    EXPECT_EQ(to_text(DateTime{-1, false, d1900}), "1899-12-29");
}

TEST(CellValues, IsoTextBecomesASerial) {
    using detail::iso_serial;
    EXPECT_EQ(iso_serial("2023-03-15T12:00:00", d1900), 45000.5);
    EXPECT_EQ(iso_serial("2023-03-15", d1900), 45000.0);
    // The step from 59 to 61 over two neighbouring real dates leaves serial 60 to the day that
    // exists only in the 1900 system.
    EXPECT_EQ(iso_serial("1900-02-28", d1900), 59.0);
    EXPECT_EQ(iso_serial("1900-03-01", d1900), 61.0);
    EXPECT_EQ(iso_serial("2027-03-16", d1904), 45000.0);
    // Negative serials can be shown as dates, yet this ISO date before the epoch gives no serial
    // at all. The next two are refused for their form and for a thirteenth month.
    EXPECT_FALSE(iso_serial("1899-12-29", d1900));
    EXPECT_FALSE(iso_serial("15/03/2023", d1900));
    EXPECT_FALSE(iso_serial("2023-13-01", d1900));
}

TEST(CellValues, NumbersKeepTheirKind) {
    using detail::FormatClass;
    using detail::parse_number;
    // The spelling decides the type: 42 becomes an integer, while 42.0 and 1E+20 become doubles
    // although they are whole.
    EXPECT_EQ(parse_number("42", FormatClass::Number, d1900), Cell(std::int64_t{42}));
    EXPECT_EQ(parse_number("42.0", FormatClass::Number, d1900), Cell(42.0));
    EXPECT_EQ(parse_number("1E+20", FormatClass::Number, d1900), Cell(1e20));
    // Too large for a 64-bit integer, so it falls back to the nearest double instead of failing or
    // wrapping around.
    EXPECT_EQ(parse_number("99999999999999999999", FormatClass::Number, d1900), Cell(1e20));
    EXPECT_EQ(parse_number("45000", FormatClass::DateTime, d1900), Cell(DateTime{45000, false, d1900}));
    // A date may be negative as long as a calendar day exists for it; the next case lies too far
    // back and stays a plain number.
    EXPECT_EQ(parse_number("-1", FormatClass::DateTime, d1900), Cell(DateTime{-1, false, d1900}));
    EXPECT_EQ(parse_number("-800000", FormatClass::DateTime, d1900), Cell(-800000.0)); // before year 1
    EXPECT_EQ(parse_number("0.5", FormatClass::TimeOfDay, d1900), Cell(DateTime{0.5, false, d1900, true}));
    // A time format over a whole day and more hides a date that is there all the same.
    EXPECT_EQ(parse_number("45000.5", FormatClass::TimeOfDay, d1900), Cell(DateTime{45000.5, false, d1900}));
    // A duration may be negative or longer than a day, and keeps its number unchanged.
    EXPECT_EQ(parse_number("-1.25", FormatClass::Duration, d1900), Cell(DateTime{-1.25, true, d1900}));
    // The whole text must be a number: digits followed by letters give no cell, and neither does
    // an empty text.
    EXPECT_FALSE(parse_number("12abc", FormatClass::Number, d1900));
    EXPECT_FALSE(parse_number("", FormatClass::Number, d1900));
}

} // namespace
