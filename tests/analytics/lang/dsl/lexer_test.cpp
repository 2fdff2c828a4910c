/*
 * Checks tokenize, which turns text into tokens closed by an Eof token, or stops with one error
 * that has a message and a place. One table compares the rendered tokens, a second the errors, and
 * a third the wording that describe() gives the first token. Spans are half-open and count
 * characters from 0, quotes and brackets included, so they follow the text as typed and not the
 * length of the payload.
 */
#include <gtest/gtest.h>

#include "analytics/lang/dsl/lexer.hpp"
#include "analytics/lang/render.hpp"

namespace {

using analytics::dsl::tokenize;
using analytics::testing::render;

struct LexCase {
    const char* input;
    const char* tokens;
};

void PrintTo(const LexCase& c, std::ostream* os) { *os << analytics::testing::printable(c.input); }

class LexerTokens : public ::testing::TestWithParam<LexCase> {};

TEST_P(LexerTokens, ReadsTokensWithCharacterSpans) {
    auto tokens = tokenize(GetParam().input);
    // ASSERT ends the test here on an error, so the next line does not dereference a result that
    // holds no tokens.
    ASSERT_TRUE(tokens) << tokens.error().to_string();
    EXPECT_EQ(render(*tokens), GetParam().tokens);
}

// In "<>=" the pair <> is taken first and = is left over, while "=>" is no operator and splits in
// two. & is complete by itself, so "&&" gives two And tokens. 'It''s' spans seven characters
// though its text has four. A time without seconds gets 00, and T, t or a blank may stand before
// it. A date's day is not checked against the length of its month, so 20240231 is a token. Numbers
// keep their spelling, and a second point starts a new one: "1.2.3" gives 1.2 and .3.
INSTANTIATE_TEST_SUITE_P(
    Cases, LexerTokens,
    ::testing::Values(
        LexCase{"", "Eof@0..0"}, LexCase{" \t\n ", "Eof@4..4"},
        LexCase{"a<>b", "Ident(\"a\")@0..1 Ne@1..3 Ident(\"b\")@3..4 Eof@4..4"},
        LexCase{"a!=b", "Ident(\"a\")@0..1 Ne@1..3 Ident(\"b\")@3..4 Eof@4..4"},
        LexCase{"a==b", "Ident(\"a\")@0..1 Eq@1..3 Ident(\"b\")@3..4 Eof@4..4"},
        LexCase{"!a", "Not@0..1 Ident(\"a\")@1..2 Eof@2..2"},
        // Two-character operators are taken greedily from the left.
        LexCase{"<>=", "Ne@0..2 Eq@2..3 Eof@3..3"}, LexCase{"=>", "Eq@0..1 Gt@1..2 Eof@2..2"},
        LexCase{"=<", "Eq@0..1 Lt@1..2 Eof@2..2"},
        LexCase{"<= >= < >", "Le@0..2 Ge@3..5 Lt@6..7 Gt@8..9 Eof@9..9"},
        LexCase{"&&|", "And@0..1 And@1..2 Or@2..3 Eof@3..3"},
        LexCase{"(),*+-/",
                "LParen@0..1 RParen@1..2 Comma@2..3 Star@3..4 Plus@4..5 Minus@5..6 Slash@6..7 Eof@7..7"},
        LexCase{"and AND And ANDY", "And@0..3 And@4..7 And@8..11 Ident(\"ANDY\")@12..16 Eof@16..16"},
        LexCase{"or nOT true", "Or@0..2 Not@3..6 Ident(\"true\")@7..11 Eof@11..11"},
        // Quoted texts: doubled quotes, the other quote ordinary, no backslash escapes, line breaks kept.
        LexCase{"'It''s'", "Str(\"It's\")@0..7 Eof@7..7"},
        LexCase{"\"say \"\"hi\"\"\"", "Str(\"say \\\"hi\\\"\")@0..12 Eof@12..12"},
        LexCase{"''", "Str(\"\")@0..2 Eof@2..2"}, LexCase{"'a\"b'", "Str(\"a\\\"b\")@0..5 Eof@5..5"},
        LexCase{"'c:\\x'", "Str(\"c:\\\\x\")@0..6 Eof@6..6"},
        LexCase{"'a\nb'", "Str(\"a\\nb\")@0..5 Eof@5..5"},
        // Bracketed names are trimmed; "[" inside is ordinary.
        LexCase{"[ Order Date ]", "QuotedIdent(\"Order Date\")@0..14 Eof@14..14"},
        LexCase{"[a[b]", "QuotedIdent(\"a[b\")@0..5 Eof@5..5"},
        // Dates and date-times in backquotes.
        LexCase{"`20240131`", "Date(\"2024-01-31\")@0..10 Eof@10..10"},
        LexCase{"` 20240131 `", "Date(\"2024-01-31\")@0..12 Eof@12..12"},
        LexCase{"`20240231`", "Date(\"2024-02-31\")@0..10 Eof@10..10"},
        LexCase{"`20240131T0830`", "DateTime(\"2024-01-31 08:30:00\")@0..15 Eof@15..15"},
        LexCase{"`20240131 0830`", "DateTime(\"2024-01-31 08:30:00\")@0..15 Eof@15..15"},
        LexCase{"`20240131t083000`", "DateTime(\"2024-01-31 08:30:00\")@0..17 Eof@17..17"},
        LexCase{"`00001231 235959`", "DateTime(\"0000-12-31 23:59:59\")@0..17 Eof@17..17"},
        // Numbers: no sign, no exponent, at most one point.
        LexCase{"1.2.3", "Number(\"1.2\")@0..3 Number(\".3\")@3..5 Eof@5..5"},
        LexCase{"7.", "Number(\"7.\")@0..2 Eof@2..2"}, LexCase{".5", "Number(\".5\")@0..2 Eof@2..2"},
        LexCase{"-12", "Minus@0..1 Number(\"12\")@1..3 Eof@3..3"},
        LexCase{"1e5", "Number(\"1\")@0..1 Ident(\"e5\")@1..3 Eof@3..3"},
        LexCase{"1abc", "Number(\"1\")@0..1 Ident(\"abc\")@1..4 Eof@4..4"},
        // Words of any script; digits and other numerals only after the first character.
        LexCase{"Straße2 _x x_1",
                "Ident(\"Straße2\")@0..7 Ident(\"_x\")@8..10 Ident(\"x_1\")@11..14 Eof@14..14"},
        LexCase{"x² a٣ 日本", "Ident(\"x²\")@0..2 Ident(\"a٣\")@3..5 Ident(\"日本\")@6..8 Eof@8..8"},
        // Places count characters, not bytes, and every Unicode white space separates.
        LexCase{"é = 1", "Ident(\"é\")@0..1 Eq@2..3 Number(\"1\")@4..5 Eof@5..5"},
        LexCase{"\u00a0a\u3000b\u2028", "Ident(\"a\")@1..2 Ident(\"b\")@3..4 Eof@5..5"},
        LexCase{"'ü' [ä]", "Str(\"ü\")@0..3 QuotedIdent(\"ä\")@4..7 Eof@7..7"},
        LexCase{"'\x01'", "Str(\"\\u{1}\")@0..3 Eof@3..3"}));

struct LexError {
    const char* input;
    const char* message;
    std::size_t start;
    std::size_t end;
};

// Inputs here hold broken UTF-8 and wide blanks, so they go through printable() before they reach
// the test output.
void PrintTo(const LexError& c, std::ostream* os) { *os << analytics::testing::printable(c.input); }

class LexerErrors : public ::testing::TestWithParam<LexError> {};

TEST_P(LexerErrors, FailsWithMessageAndSpan) {
    auto tokens = tokenize(GetParam().input);
    // The tokens are rendered only if the check fails, which is just when tokenize succeeded and
    // there are tokens to show.
    ASSERT_FALSE(tokens) << render(*tokens);
    EXPECT_EQ(tokens.error().message, GetParam().message);
    EXPECT_EQ(tokens.error().start, GetParam().start);
    EXPECT_EQ(tokens.error().end, GetParam().end);
}

// An unclosed quote, bracket or date is marked from its opening character to the end of the text.
// In "x = 'It''s" the doubled quote does not close the text, so the span is 4..10. Other errors
// cover only the offending character or the whole bracketed or backquoted piece. A byte that is
// not valid UTF-8 counts as one character and is shown as U+FFFD. Day 00, day 32, month 13, hour
// 24, minute 60 and second 60 are all refused, as are a time of five digits and a T with no time
// after it.
INSTANTIATE_TEST_SUITE_P(
    Cases, LexerErrors,
    ::testing::Values(
        LexError{"€", "Unexpected character '€'", 0, 1}, LexError{"a # b", "Unexpected character '#'", 2, 3},
        LexError{".x", "Unexpected character '.'", 0, 1}, LexError{"a]", "Unexpected character ']'", 1, 2},
        LexError{"ü = 'x' ;", "Unexpected character ';'", 8, 9},
        LexError{"\xff", "Unexpected character '\uFFFD'", 0, 1},
        LexError{"'abc", "Text is missing its closing quote", 0, 4},
        LexError{"x = 'It''s", "Text is missing its closing quote", 4, 10},
        LexError{"é \"a'", "Text is missing its closing quote", 2, 5},
        LexError{"[a", "Field name is missing its closing ]", 0, 2},
        LexError{"[ ]", "Empty field name []", 0, 3}, LexError{"x [\u3000] y", "Empty field name []", 2, 5},
        LexError{"`2024", "Date is missing its closing `", 0, 5},
        LexError{"`20241301`", "`20241301` is not a valid date; use `YYYYMMDD` or `YYYYMMDD hhmmss`", 0, 10},
        LexError{"`2024-01-31`", "`2024-01-31` is not a valid date; use `YYYYMMDD` or `YYYYMMDD hhmmss`", 0,
                 12},
        LexError{"`20240100`", "`20240100` is not a valid date; use `YYYYMMDD` or `YYYYMMDD hhmmss`", 0, 10},
        LexError{"`20240132`", "`20240132` is not a valid date; use `YYYYMMDD` or `YYYYMMDD hhmmss`", 0, 10},
        LexError{"`20240131 2400`",
                 "`20240131 2400` is not a valid date; use `YYYYMMDD` or `YYYYMMDD hhmmss`", 0, 15},
        LexError{"`20240131 0860`",
                 "`20240131 0860` is not a valid date; use `YYYYMMDD` or `YYYYMMDD hhmmss`", 0, 15},
        LexError{"`20240131 083060`",
                 "`20240131 083060` is not a valid date; use `YYYYMMDD` or `YYYYMMDD hhmmss`", 0, 17},
        LexError{"`20240131 08300`",
                 "`20240131 08300` is not a valid date; use `YYYYMMDD` or `YYYYMMDD hhmmss`", 0, 16},
        LexError{"`20240131T`", "`20240131T` is not a valid date; use `YYYYMMDD` or `YYYYMMDD hhmmss`", 0,
                 11},
        // The message quotes the inner text exactly as written, blanks included.
        LexError{"é ` 2024013 `", "` 2024013 ` is not a valid date; use `YYYYMMDD` or `YYYYMMDD hhmmss`", 2,
                 13}));

struct DescribeCase {
    const char* input;
    const char* described;
};

void PrintTo(const DescribeCase& c, std::ostream* os) { *os << analytics::testing::printable(c.input); }

class TokenDescribe : public ::testing::TestWithParam<DescribeCase> {};

// Even empty input has a first token, the closing Eof, so front() is valid whenever tokenize
// succeeds.
TEST_P(TokenDescribe, NamesTheFirstToken) {
    auto tokens = tokenize(GetParam().input);
    ASSERT_TRUE(tokens);
    EXPECT_EQ(tokens->front().token.describe(), GetParam().described);
}

// Operators are described in one fixed spelling whatever was typed: != reads as <> and & as AND.
// Dates appear in their normalised form, and a number as written, so "7." keeps its point. The
// marks tell names and texts apart: single quotes for a plain name, brackets for a bracketed one,
// double quotes for a text.
INSTANTIATE_TEST_SUITE_P(Cases, TokenDescribe,
                         ::testing::Values(DescribeCase{"amount", "'amount'"},
                                           DescribeCase{"[Order Date]", "[Order Date]"},
                                           DescribeCase{"7.", "7."}, DescribeCase{"'x'", "\"x\""},
                                           DescribeCase{"`20240131`", "`2024-01-31`"},
                                           DescribeCase{"`20240131 0830`", "`2024-01-31 08:30:00`"},
                                           DescribeCase{"!=", "<>"}, DescribeCase{"==", "="},
                                           DescribeCase{"&", "AND"}, DescribeCase{"|", "OR"},
                                           DescribeCase{"!", "NOT"}, DescribeCase{"", "end of command"}));

} // namespace
