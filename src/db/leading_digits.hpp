#pragma once
// The leading significant digits of a number, as BENFORD groups them, computed in one pass over the
// engine's vectors instead of through the value's text.
#include <string_view>

#include "db/engine_functions.hpp"

namespace db {

// The name BENFORD's SQL calls: (any numeric value, INTEGER digits 1 to 6) -> INTEGER, the first
// `digits` significant digits of the value's absolute value as a whole number (123.45 with 2 -> 12,
// 0.03 with 2 -> 30). NULL for NULL, zero, NaN and the infinities.
inline constexpr std::string_view leading_digits_function = "tessra_leading_digits";

// Exact values count the digits of their whole number of smallest units, the digits of their text
// (123.45 as DECIMAL(5,2) is 12345). Binary reals count the digits of the value rounded to 15
// significant digits, the precision they keep, so that 0.3 (stored just below it) leads with 3 and
// 999.99999999999999 with 1.
ScalarFunction leading_digits_scalar();

} // namespace db
