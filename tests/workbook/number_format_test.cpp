/*
 * Pins how number format codes and built-in format ids are sorted into Number, DateTime, TimeOfDay
 * and Duration. One test runs a table of codes through classify_format_code, the other checks
 * single ids through classify_builtin_format.
 */
#include "workbook/number_format.hpp"

#include <gtest/gtest.h>

namespace {

using workbook::detail::classify_builtin_format;
using workbook::detail::classify_format_code;
using workbook::detail::FormatClass;

// A letter counts only outside quotes, escapes and brackets, so "days" 0 and 0\d stay Number
// although both hold a d. The letter m depends on its company: mmm alone is a month and gives
// DateTime, while mm:ss.0 means minutes and gives TimeOfDay. A bracketed h, m or s gives Duration,
// but [Red] and [$-409] leave the class to the rest of the code. An unclosed quote or bracket
// falls back to Number.
TEST(NumberFormat, CodesAreClassified) {
    const struct {
        const char* code;
        FormatClass expected;
    } cases[] = {
        {"General", FormatClass::Number},
        {"0.00", FormatClass::Number},
        {"#,##0.00;[Red]-#,##0.00", FormatClass::Number},
        {"0.00E+00", FormatClass::Number},
        {"@", FormatClass::Number},
        {"\"days\" 0", FormatClass::Number},
        {"0\\d", FormatClass::Number},
        {"_-* #,##0_-", FormatClass::Number},
        {"[$$-409]#,##0.00", FormatClass::Number},
        {"yyyy-mm-dd", FormatClass::DateTime},
        {"dd/mm/yyyy hh:mm:ss", FormatClass::DateTime},
        {"[$-409]mmmm d, yyyy;@", FormatClass::DateTime},
        {"h:mm AM/PM", FormatClass::TimeOfDay},
        {"mm:ss.0", FormatClass::TimeOfDay},
        {"hh:mm:ss\\ AM/PM", FormatClass::TimeOfDay},
        {"[$-F400]h:mm:ss\\ AM/PM", FormatClass::TimeOfDay},
        {"mmm", FormatClass::DateTime},
        {"d/m/yy h:mm", FormatClass::DateTime},
        {"[h]:mm:ss", FormatClass::Duration},
        {"[hh]:mm", FormatClass::Duration},
        {"[mm]:ss", FormatClass::Duration},
        {"[s]", FormatClass::Duration},
        {"[Red][h]:mm", FormatClass::Duration},
        {"\"unterminated", FormatClass::Number},
        {"[unterminated", FormatClass::Number},
    };
    // The code is printed on failure, since all cases share this one expectation.
    for (const auto& c : cases) {
        EXPECT_EQ(classify_format_code(c.code), c.expected) << c.code;
    }
}

TEST(NumberFormat, BuiltinIds) {
    EXPECT_EQ(classify_builtin_format(0), FormatClass::Number);
    EXPECT_EQ(classify_builtin_format(4), FormatClass::Number);
    EXPECT_EQ(classify_builtin_format(14), FormatClass::DateTime);
    EXPECT_EQ(classify_builtin_format(22), FormatClass::DateTime);
    EXPECT_EQ(classify_builtin_format(20), FormatClass::TimeOfDay);
    EXPECT_EQ(classify_builtin_format(45), FormatClass::TimeOfDay);
    EXPECT_EQ(classify_builtin_format(46), FormatClass::Duration);
    EXPECT_EQ(classify_builtin_format(49), FormatClass::Number);
}

} // namespace
