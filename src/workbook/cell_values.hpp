#pragma once

// Turning stored numbers into cells, the same way for every format.

#include "workbook/cell.hpp"
#include "workbook/number_format.hpp"

#include <optional>
#include <string_view>

namespace workbook::detail {

// A number shown through a format of class `format`: a time of day when it is a time format and
// the value is below one day, a date-time cell when it is a date or time format and the serial lies
// in the calendar (years 1 to 9999; before the epoch as other office suites write it), a duration
// for elapsed formats, otherwise a float.
Cell number_cell(double value, FormatClass format, DateSystem system);

// Decimal text of a stored number: an integer when it is a plain integer literal that fits in 64
// bits, otherwise a float; nullopt when it is not a number.
std::optional<Cell> parse_number(std::string_view text, FormatClass format, DateSystem system);

// ISO 8601 date or date-time text ("2023-03-15", "2023-03-15T08:05:09.120") as a serial in the
// given date system; nullopt when it is not such text or lies before the system's first day.
std::optional<double> iso_serial(std::string_view text, DateSystem system);

} // namespace workbook::detail
