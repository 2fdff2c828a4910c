/*
 * Checks the SQL function that returns the first d significant digits of a number as a whole
 * number, with d from 1 to 6. One test lists answers worked out by hand, one compares generated
 * values of many types with digits cut from the engine's own text, and one checks the arguments
 * that must be refused. Sign and decimal point do not count, and short values are filled up with
 * zeros.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "db/database.hpp"
#include "db/leading_digits.hpp"
#include "support/memory_database.hpp"

namespace {

using testing_support::memory_connection;

// `value` is SQL text placed straight into the call, so its cast decides the argument type the
// function sees. A failed query and a NULL result both return nullopt, but the failure is also
// recorded as a test error.
std::optional<std::string> leading(db::Connection& conn, const std::string& value, int digits) {
    auto r = conn.query("SELECT " + std::string(db::leading_digits_function) + "(" + value + ", " +
                        std::to_string(digits) + ")");
    EXPECT_TRUE(r.has_value()) << value << ": " << r.error().message;
    return r ? r->text(0, 0) : std::nullopt;
}

// Worked by hand from each value's decimal digits (binary reals: rounded to 15 significant digits).
TEST(LeadingDigits, HandWorkedValues) {
    // Leading zeros are skipped and missing digits become zeros on the right: -123.45 with 6
    // digits gives 123450, and 0.03 with 2 digits gives 30. Digits are cut and not rounded, so
    // -128 with 2 digits gives 12.
    struct Case {
        const char* value;
        int digits;
        // Stays nullopt where no first digit exists: zero, negative zero, NULL, NaN and infinity.
        std::optional<std::string> expected;
    } cases[] = {
        // Exact values: the digits of their text, below 1 as well; negatives by their absolute value.
        {"CAST(-123.45 AS DECIMAL(18,2))", 1, "1"},
        {"CAST(-123.45 AS DECIMAL(18,2))", 2, "12"},
        {"CAST(-123.45 AS DECIMAL(18,2))", 6, "123450"},
        {"CAST(0.03 AS DECIMAL(18,2))", 2, "30"},
        {"CAST(0.30 AS DECIMAL(18,2))", 1, "3"},
        {"CAST(1.20 AS DECIMAL(18,2))", 2, "12"},
        {"CAST(0.0500 AS DECIMAL(10,4))", 3, "500"},
        {"CAST(0 AS DECIMAL(18,2))", 1, std::nullopt},
        {"CAST(NULL AS DECIMAL(18,2))", 1, std::nullopt},
        {"CAST(9999999999999999.99 AS DECIMAL(18,2))", 6, "999999"},
        {"CAST(-9999999999999999.99 AS DECIMAL(18,2))", 1, "9"},
        {"CAST(99999999999999.99 AS DECIMAL(18,2))", 2, "99"},
        {"CAST(100000000000000.00 AS DECIMAL(18,2))", 6, "100000"},
        {"CAST(9999999999999999999999999999999999.9999 AS DECIMAL(38,4))", 6, "999999"},
        {"CAST(-1000000000000000000000000000000000.0001 AS DECIMAL(38,4))", 6, "100000"},
        {"CAST(0.00000000000000000000000000000000000001 AS DECIMAL(38,38))", 6, "100000"},
        {"CAST(7 AS TINYINT)", 6, "700000"},
        {"CAST(-128 AS TINYINT)", 2, "12"},
        {"CAST(-32768 AS SMALLINT)", 3, "327"},
        {"CAST(-2147483648 AS INTEGER)", 4, "2147"},
        {"CAST(-9223372036854775808 AS BIGINT)", 6, "922337"},
        {"CAST(999999999999999999 AS BIGINT)", 1, "9"},
        {"CAST(1000000000000000000 AS BIGINT)", 2, "10"},
        {"CAST(18446744073709551615 AS UBIGINT)", 6, "184467"},
        {"CAST(-170141183460469231731687303715884105728 AS HUGEINT)", 6, "170141"},
        {"CAST(99999999999999999999 AS HUGEINT)", 3, "999"},
        {"CAST(100000000000000000000 AS HUGEINT)", 1, "1"},
        {"CAST(255 AS UTINYINT)", 2, "25"},
        // Binary reals: 0.3 and 1.2 are stored just below, 0.1 + 0.2 just above.
        {"CAST(0.3 AS DOUBLE)", 1, "3"},
        {"CAST(1.2 AS DOUBLE)", 2, "12"},
        {"CAST(0.1 AS DOUBLE) + CAST(0.2 AS DOUBLE)", 6, "300000"},
        {"CAST(-123.45 AS DOUBLE)", 2, "12"},
        // Near powers of ten: 999.9999999 keeps its nines; 999.9999999999999 is stored as
        // 999.99999999999988..., which rounds to 1000.00000000000; so does the double just below 1000.
        {"CAST(999.9999999 AS DOUBLE)", 6, "999999"},
        {"CAST(999.9999999999999 AS DOUBLE)", 1, "1"},
        {"nextafter(CAST(1000 AS DOUBLE), 0)", 6, "100000"},
        {"CAST(1000 AS DOUBLE)", 2, "10"},
        // 9.999999999999995 is stored as 9.99999999999999467...: rounds down to fifteen nines.
        {"CAST(9.999999999999995 AS DOUBLE)", 1, "9"},
        // 9.9999999999999996 is stored as 9.99999999999999964...: rounds up to 10.
        {"CAST(9.9999999999999996 AS DOUBLE)", 1, "1"},
        // 99999999999999.95 is stored as 99999999999999.953125: the 16th digit 5 (then 3125) rounds up.
        {"CAST(99999999999999.95 AS DOUBLE)", 1, "1"},
        {"CAST(123456789012345678 AS DOUBLE)", 6, "123456"},
        // Far from 1, where the powers of ten are no longer exact in a double.
        {"CAST(1e-9 AS DOUBLE)", 6, "100000"},
        {"CAST(1.5e40 AS DOUBLE)", 2, "15"},
        // The smallest subnormal 4.9406564584124654e-324, the smallest normal, the largest.
        {"CAST(4.9406564584124654e-324 AS DOUBLE)", 6, "494065"},
        {"CAST(2.2250738585072014e-308 AS DOUBLE)", 6, "222507"},
        {"CAST(1.7976931348623157e308 AS DOUBLE)", 6, "179769"},
        // FLOAT 0.3 is 0.300000011920928955...
        {"CAST(0.3 AS FLOAT)", 6, "300000"},
        {"CAST(-0.0 AS DOUBLE)", 1, std::nullopt},
        {"CAST('NaN' AS DOUBLE)", 1, std::nullopt},
        {"CAST('-inf' AS DOUBLE)", 1, std::nullopt},
    };
    auto conn = memory_connection();
    for (const auto& c : cases) {
        EXPECT_EQ(leading(conn, c.value, c.digits), c.expected) << c.value << " with " << c.digits;
    }
}

// Every type, over values spread across its range, against the digits of the engine's own text:
// exact values as written, binary reals in scientific notation with 15 significant digits.
TEST(LeadingDigits, AgreeWithTheTextOfEveryType) {
    auto conn = memory_connection();
    // Whole numbers of 1 to 38 digits, both signs; the decimals put a point inside their digits.
    const std::string whole =
        "(CASE WHEN i % 2 = 0 THEN '' ELSE '-' END) || left(CAST(hash(i) AS VARCHAR) || "
        "CAST(hash(i + 1) AS VARCHAR), CAST(1 + hash(i * 3) % 38 AS INTEGER))";
    // The point goes after hash % (length - 2) + 2 characters, which is between 2 and length - 1,
    // so a digit stands on both sides even after a minus sign. For "-1234" and a remainder of 1,
    // the first 3 characters are kept and the result is "-12.34". Texts of three characters or
    // fewer stay whole.
    const std::string pointed = "CASE WHEN length(w) > 3 THEN left(w, CAST(hash(i * 5) % (length(w) - 2) AS "
                                "INTEGER) + 2) || '.' || substr(w, CAST(hash(i * 5) % (length(w) - 2) AS "
                                "INTEGER) + 3) ELSE w END";
    // Removes the point, strips minus signs and zeros from the left, and lets rpad both fill and
    // cut to d characters. For 0.0500 and d = 3 the text goes from "00500" to "500"; for 123.45
    // and d = 2 it goes from "12345" to "12".
    const std::string exact_text =
        "CAST(rpad(ltrim(replace(CAST(x AS VARCHAR), '.', ''), '-0'), d, '0') AS INTEGER)";
    // The format %.14e writes one digit before the point and 14 after it, which makes 15
    // significant digits. For 0.3 it gives 3.00000000000000e-01; the exponent is split off and the
    // point removed, so d = 2 leaves 30.
    const std::string real_text =
        "CAST(rpad(ltrim(replace(split_part(printf('%.14e', abs(x)), 'e', 1), '.', ''), '-0'), d, '0') AS "
        "INTEGER)";
    // Multiplies a whole number of up to 17 digits by a power of ten from -350 to 349. This
    // reaches past both ends of a DOUBLE, and the results that become zero or not finite are
    // filtered out later.
    const std::string reals = "CAST(hash(i) % 100000000000000000 AS DOUBLE) * pow(10, CAST(hash(i * 7) % 700 "
                              "AS INTEGER) - 350) * (CASE WHEN i % 2 = 0 THEN 1 ELSE -1 END)";
    struct Case {
        const char* type;
        // Refers to one of the two strings above and does not copy it, because the loop tells the
        // real types from the exact ones by the address.
        const std::string& text;
    } cases[] = {
        {"TINYINT", exact_text},        {"SMALLINT", exact_text},      {"INTEGER", exact_text},
        {"BIGINT", exact_text},         {"HUGEINT", exact_text},       {"UTINYINT", exact_text},
        {"USMALLINT", exact_text},      {"UINTEGER", exact_text},      {"UBIGINT", exact_text},
        {"DECIMAL(4,1)", exact_text},   {"DECIMAL(9,4)", exact_text},  {"DECIMAL(18,2)", exact_text},
        {"DECIMAL(18,17)", exact_text}, {"DECIMAL(38,0)", exact_text}, {"DECIMAL(38,10)", exact_text},
        {"DOUBLE", real_text},          {"FLOAT", real_text},
    };
    for (const auto& c : cases) {
        const bool real = &c.text == &real_text;
        // TRY_CAST gives NULL where a generated number does not fit the type, and the later x <> 0
        // drops those rows. For the exact types, even i use the whole number and odd i the one
        // with a point.
        const std::string values =
            real ? "SELECT TRY_CAST(" + reals + " AS " + c.type + ") AS x FROM range(4000) r(i)"
                 : "SELECT TRY_CAST(CASE WHEN i % 2 = 0 THEN w ELSE " + pointed + " END AS " + c.type +
                       ") AS x FROM (SELECT i, " + whole + " AS w FROM range(4000) r(i))";
        // Pairs each remaining x with every d from 1 to 6, then counts the pairs and the
        // disagreements. IS DISTINCT FROM also counts a NULL answer as a disagreement, which a
        // plain <> would skip. any_value picks one differing x for the failure message.
        auto r = conn.query("WITH v AS (" + values +
                            "), w AS (SELECT x, CAST(d AS INTEGER) AS d FROM v, range(1, 7) t(d) WHERE x <> "
                            "0 AND isfinite(x)) SELECT count(*), count(*) FILTER (WHERE " +
                            std::string(db::leading_digits_function) + "(x, d) IS DISTINCT FROM " + c.text +
                            "), any_value(x) FILTER (WHERE " + std::string(db::leading_digits_function) +
                            "(x, d) IS DISTINCT FROM " + c.text + ") FROM w");
        ASSERT_TRUE(r.has_value()) << c.type << ": " << r.error().message;
        // Guards against an empty pass when nearly all casts give NULL. Each x counts six times,
        // so more than 500 pairs means at least 84 values.
        EXPECT_GT(r->int64(0, 0).value_or(0), 500) << c.type;
        EXPECT_EQ(r->int64(1, 0), 0) << c.type << ", for example " << r->text(2, 0).value_or("");
    }
}

TEST(LeadingDigits, RefusesWhatItCannotCount) {
    auto conn = memory_connection();
    const std::string function(db::leading_digits_function);
    // The value 12 is acceptable in itself, so the error can only come from asking for 7 digits.
    auto seven = conn.query("SELECT " + function + "(CAST(12 AS BIGINT), 7)");
    ASSERT_FALSE(seven.has_value());
    EXPECT_NE(seven.error().message.find("leading digits count from 1 to 6"), std::string::npos);
    // Text is refused even when it spells a number; the function does not convert it.
    auto text = conn.query("SELECT " + function + "('12', 1)");
    ASSERT_FALSE(text.has_value());
    EXPECT_NE(text.error().message.find("leading digits need a number"), std::string::npos);
}

} // namespace
