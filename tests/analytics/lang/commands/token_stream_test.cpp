/*
 * Checks how command text becomes command tokens, and how expressions, key lists, item lists and
 * names are then read at the token cursor. The tests build a stream from source text, set the
 * cursor or leave it at the start, call a reader and compare the result; the table tests for
 * expressions and lists also compare where the cursor ends up. Stored spans count bytes, while
 * errors and expression spans count characters, so inputs with é tell the two apart.
 */
#include <gtest/gtest.h>

#include <string>

#include "analytics/lang/commands/token_stream.hpp"
#include "analytics/lang/render.hpp"

namespace {

using analytics::commands::ByteSpan;
using analytics::commands::TokenStream;
using analytics::commands::error::Kind;
using analytics::testing::printable;
using analytics::testing::render;

// Meant for text that lexes. The operands after << are evaluated only when the check fails, so
// error() is not called on a good result.
TokenStream stream(const std::string& text) {
    auto s = TokenStream::from_source(text);
    EXPECT_TRUE(s) << text << ": " << s.error().to_string();
    return std::move(*s);
}

std::string tokens_of(const TokenStream& s) {
    std::string out;
    for (const auto& t : s.tokens()) {
        out += (out.empty() ? "" : " ") + t.debug();
    }
    return out;
}

struct MapCase {
    const char* input;
    const char* tokens;
};

// GoogleTest finds PrintTo through the namespace of its argument, so it must stay beside MapCase;
// without it a failing case is shown as raw bytes.
void PrintTo(const MapCase& c, std::ostream* os) { *os << printable(c.input); }

class TokenMapping : public ::testing::TestWithParam<MapCase> {};

TEST_P(TokenMapping, TurnsExpressionTokensIntoCommandTokens) {
    EXPECT_EQ(tokens_of(stream(GetParam().input)), GetParam().tokens);
}

// The lexer's end token is not kept: empty text gives no tokens, while the typed word eof gives
// Eof. In "INTERVAL 10,20,30.5" the list takes 10 and 20 and stops before the next comma, which
// stays a token of its own. 9223372036854775807, the largest signed 64-bit value, still joins a
// list; 99999999999999999999 is beyond that range and stays a Number, so no list forms.
INSTANTIATE_TEST_SUITE_P(
    Cases, TokenMapping,
    ::testing::Values(
        MapCase{"", ""}, MapCase{"  \n ", ""},
        MapCase{"count IF a >= 5, b",
                "Count If Text(\"a\") GreaterThanOrEqual Number(5.0) Comma Text(\"b\")"},
        MapCase{"[Total] 'x' = <> < <= >",
                "Text(\"Total\") StringLiteral(\"x\") Equal NotEqual LessThan LessThanOrEqual GreaterThan"},
        MapCase{"`20240131` + - * / ( ) AND or !",
                "ExpressionPart(Date(\"2024-01-31\")) ExpressionPart(Plus) ExpressionPart(Minus) "
                "ExpressionPart(Star) "
                "ExpressionPart(Slash) ExpressionPart(LParen) ExpressionPart(RParen) ExpressionPart(And) "
                "ExpressionPart(Or) ExpressionPart(Not)"},
        MapCase{"7. .5 eof", "Number(7.0) Number(0.5) Eof"},
        // Interval lists: two or more whole numbers after INTERVAL or FREE.
        MapCase{"INTERVAL 10,20,30", "Interval IntervalList([10, 20, 30])"},
        MapCase{"INTERVAL 10", "Interval Number(10.0)"},
        MapCase{"FREE 10 20", "Free Number(10.0) Number(20.0)"},
        MapCase{"INTERVAL 10,20,30.5", "Interval IntervalList([10, 20]) Comma Number(30.5)"},
        MapCase{"INTERVAL 10,20,x", "Interval IntervalList([10, 20]) Comma Text(\"x\")"},
        MapCase{"INTERVAL 10.5,20", "Interval Number(10.5) Comma Number(20.0)"},
        MapCase{"INTERVAL 10,20,", "Interval IntervalList([10, 20]) Comma"},
        MapCase{"FREE 99999999999999999999,5", "Free Number(1e20) Comma Number(5.0)"},
        MapCase{"INTERVAL 9223372036854775807,1", "Interval IntervalList([9223372036854775807, 1])"},
        MapCase{"x 10,20", "Text(\"x\") Number(10.0) Comma Number(20.0)"},
        // After CUTOFF eight digits stay text; other literals are mapped as usual.
        MapCase{"CUTOFF 20240131", "CutOff StringLiteral(\"20240131\")"},
        MapCase{"CUTOFF `20240131`", "CutOff ExpressionPart(Date(\"2024-01-31\"))"},
        MapCase{"CUTOFF '20240131'", "CutOff StringLiteral(\"20240131\")"}));

// é is two bytes but one character, so the tokens after it start one higher in bytes than in
// characters. "1,2" after INTERVAL is one token at 21..24, while "10,20" after IF stays three,
// which makes seven in all.
TEST(TokenStream, KeepsByteSpansButPlacesErrorsInCharacters) {
    auto s = stream("é IF 10,20 INTERVAL 1,2");
    EXPECT_EQ(s.spans(),
              (std::vector<ByteSpan>{{0, 2}, {3, 5}, {6, 8}, {8, 9}, {9, 11}, {12, 20}, {21, 24}}));
    s.set_position(1);
    EXPECT_EQ(s.engine_error("m"), analytics::error::CommandError("m", 2, 4));
    s.set_position(6);
    EXPECT_EQ(s.engine_error("m"), analytics::error::CommandError("m", 20, 23));
    // The seven tokens end at index 6. With the cursor past them, the error gets an empty span at
    // the end of the text, 23 characters in.
    s.set_position(7);
    EXPECT_EQ(s.engine_error("m"), analytics::error::CommandError("m", 23, 23));
}

// Lexer errors come through from_source with character places: # is character 11 though byte 12.
// An unclosed bracket is marked from where it opens, 7, to the end of the text, 9.
TEST(TokenStream, LexerErrorsKeepTheirPlace) {
    auto s = TokenStream::from_source("COUNT IF é # 1");
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error(), analytics::error::CommandError("Unexpected character '#'", 11, 12));
    auto open = TokenStream::from_source("IF a = [é");
    ASSERT_FALSE(open);
    EXPECT_EQ(open.error(), analytics::error::CommandError("Field name is missing its closing ]", 7, 9));
}

// The second index is exclusive: 1 to 4 covers tokens 1, 2 and 3. An end at or before the start
// still gives the starting token, an end too large is cut back, and a start past the last token
// gives empty text.
TEST(TokenStream, SourceTextSlicesFromTokenToToken) {
    auto s = stream("COUNT IF é > 1");
    EXPECT_EQ(s.source_text(1, 4), "IF é >");
    EXPECT_EQ(s.source_text(2, 2), "é");
    EXPECT_EQ(s.source_text(2, 0), "é");
    EXPECT_EQ(s.source_text(0, 99), "COUNT IF é > 1");
    EXPECT_EQ(s.source_text(5, 9), "");
}

struct AstCase {
    const char* input;
    std::size_t from;  // cursor before reading
    const char* tree;  // or the error message
    std::size_t start; // span of the tree or the error
    std::size_t end;
    std::size_t after; // cursor afterwards
};

void PrintTo(const AstCase& c, std::ostream* os) { *os << printable(c.input); }

class EmbeddedExpression : public ::testing::TestWithParam<AstCase> {};

// A successful read leaves the cursor on the first token after the expression, and a failed one
// leaves it where it was; the last check covers both outcomes.
TEST_P(EmbeddedExpression, IsReadFromTheTextAndPassedOver) {
    const auto& c = GetParam();
    auto s = stream(c.input);
    s.set_position(c.from);
    auto expr = s.parse_ast();
    if (expr) {
        EXPECT_EQ(render(*expr), c.tree);
        EXPECT_EQ(expr->span, (analytics::dsl::Span{c.start, c.end}));
    } else {
        ASSERT_EQ(expr.error().kind(), Kind::Engine);
        EXPECT_EQ(expr.error().inner(), analytics::error::CommandError(c.tree, c.start, c.end));
    }
    EXPECT_EQ(s.position(), c.after);
}

// Expressions are read from the source text, not from the command tokens. "10,20" after INTERVAL
// is one command token, yet the expression is just 10 at 9..11, and the cursor passes the whole
// token to reach 2. Outer parentheses count in the span, 3..10 against 3..8, though the tree is
// the same.
INSTANTIATE_TEST_SUITE_P(
    Cases, EmbeddedExpression,
    ::testing::Values(AstCase{"IF a > 5 TO x", 1, "(a > 5)", 3, 8, 4},
                      AstCase{"IF (a > 5) TO x", 1, "(a > 5)", 3, 10, 6},
                      // Command keywords are ordinary names inside an expression.
                      AstCase{"IF Total > 0 Average", 1, "(Total > 0)", 3, 12, 4},
                      AstCase{"KEY f(a, b) D", 1, "f(a, b)", 4, 11, 7},
                      AstCase{"INTERVAL 10,20 x", 1, "10", 9, 11, 2},
                      AstCase{"IF name = 'é' AND x TO t", 1, "((name = 'é') AND x)", 3, 19, 6},
                      AstCase{"IF", 1, "Command ended early: expected a field or value", 2, 2, 1},
                      AstCase{"", 0, "Command ended early: expected a field or value", 0, 0, 0},
                      AstCase{"  ", 0, "Command ended early: expected a field or value", 2, 2, 0},
                      AstCase{"IF é = )", 1, "Unexpected ) \u2014 expected a field or value", 7, 8, 1}));

struct ListCase {
    const char* input;
    const char* items; // name[:D][=alias] per item, or the error text
    std::size_t after;
};

void PrintTo(const ListCase& c, std::ostream* os) { *os << printable(c.input); }

class KeyLists : public ::testing::TestWithParam<ListCase> {};

TEST_P(KeyLists, ReadKeysWithDirections) {
    auto s = stream(GetParam().input);
    auto keys = s.parse_keys();
    std::string got;
    if (keys) {
        for (const auto& k : *keys) {
            got += (got.empty() ? "" : " | ") + k.name + (k.descending ? ":D" : "") + " <" + render(*k.expr) +
                   ">";
        }
    } else {
        got = keys.error().to_string();
    }
    EXPECT_EQ(got, GetParam().items);
    EXPECT_EQ(s.position(), GetParam().after);
}

// Commas are optional and stray ones are skipped: ",a,,b," uses up six tokens for two keys. ASC is
// no direction, so after "amount DESC" it becomes a key itself. A bare Total ends the list, and
// ending before the first key is an error, while [Total] is an ordinary name.
INSTANTIATE_TEST_SUITE_P(
    Cases, KeyLists,
    ::testing::Values(ListCase{"amount D, date", "amount:D <amount> | date <date>", 4},
                      ListCase{"amount DESC ASC", "amount:D <amount> | ASC <ASC>", 3},
                      ListCase{"a b", "a <a> | b <b>", 2}, ListCase{",a,,b,", "a <a> | b <b>", 6},
                      ListCase{"[Total] 'Total' desc", "Total <Total> | Total:D <Total>", 3},
                      ListCase{"a  +  b d TO x", "a  +  b:D <(a + b)>", 4},
                      ListCase{"exact, eof", "exact <exact> | eof <eof>", 3},
                      ListCase{"Total", "expected a field or table name", 0},
                      ListCase{"", "expected a field or table name", 0}, ListCase{"a, IF x", "a <a>", 2}));

class ItemLists : public ::testing::TestWithParam<ListCase> {};

TEST_P(ItemLists, ReadItemsWithAliases) {
    auto s = stream(GetParam().input);
    auto items = s.parse_items();
    std::string got;
    if (items) {
        for (const auto& i : *items) {
            got += (got.empty() ? "" : " | ") + i.name + (i.alias ? "=" + *i.alias : "") + " <" +
                   render(*i.expr) + ">";
        }
    } else {
        got = items.error().to_string();
    }
    EXPECT_EQ(got, GetParam().items);
    EXPECT_EQ(s.position(), GetParam().after);
}

// An alias may be a plain word, a quoted text or a bracketed name, but not a number or the bare
// keyword Total. A failed alias leaves the cursor at 2, after "a AS", not back at the start. D is
// no direction here, so "a D" gives two items.
INSTANTIATE_TEST_SUITE_P(Cases, ItemLists,
                         ::testing::Values(ListCase{"a + b AS 'Sum'", "a + b=Sum <(a + b)>", 5},
                                           ListCase{"a AS [Total], b", "a=Total <a> | b <b>", 5},
                                           ListCase{"'Net Amt' AS n, qty*price",
                                                    "Net Amt=n <Net Amt> | qty*price <(qty * price)>", 7},
                                           ListCase{"a AS Total", "expected a field or table name", 2},
                                           ListCase{"a AS", "expected a field or table name", 2},
                                           ListCase{"a AS 5", "expected a field or table name", 2},
                                           ListCase{"a D", "a <a> | D <D>", 2}));

// A lone field or quoted text is named by its bare content, and "(a)" gives just a. Other
// expressions take their source text with inner blanks kept, ending before the next word.
TEST(ExpressionName, NamesFieldsTextsAndSourceText) {
    const std::pair<const char*, const char*> cases[] = {{"[Order Date] x", "Order Date"}, {"'x y'", "x y"},
                                                         {"a  +  b TO t", "a  +  b"},      {"(a)", "a"},
                                                         {"f(é, 1) x", "f(é, 1)"},         {"-(1)", "-(1)"}};
    for (const auto& [input, name] : cases) {
        auto s = stream(input);
        auto got = s.expression_name();
        ASSERT_TRUE(got) << input;
        EXPECT_EQ(*got, name) << input;
    }
}

} // namespace
