/*
 * Runs short expression texts through the lexer and the expression parser and checks what comes
 * back. Each text goes through one helper, which lexes it, parses a single expression and notes
 * which token the parser stopped at. Separate parameterized suites then compare the rendered tree,
 * the error message with its stretch, the span of the root node, or whether deep nesting is
 * refused. Positions in the tables are of two kinds: `rest` counts tokens, while `start` and `end`
 * count characters of the source text, with `end` exclusive.
 */
#include <gtest/gtest.h>

#include <string>

#include "analytics/lang/dsl/lexer.hpp"
#include "analytics/lang/dsl/parser.hpp"
#include "analytics/lang/render.hpp"

namespace {

using analytics::dsl::Expr;
using analytics::dsl::Parser;
using analytics::dsl::Spanned;
using analytics::dsl::tokenize;
using analytics::testing::render;

struct Parsed {
    // Kept beside the tree so that the tokens the parser was built on outlive the parse and travel
    // with its result.
    std::vector<Spanned> tokens;
    std::expected<Expr, analytics::error::CommandError> expr;
    std::size_t rest; // index of the token left current
};

// Lexes first, then parses one expression and reads the parser's position straight afterwards, so
// `rest` is recorded for failures too. Leftover tokens are not an error here; a test that cares
// has to compare `rest`.
Parsed parse(const std::string& text) {
    auto tokens = tokenize(text);
    EXPECT_TRUE(tokens) << text;
    // `expr` has to hold something before the parser exists, so it begins as an empty error and is
    // overwritten two lines down.
    Parsed out{std::move(*tokens), std::unexpected(analytics::error::CommandError()), 0};
    Parser parser(out.tokens);
    out.expr = parser.parse_expr();
    out.rest = parser.position();
    return out;
}

struct TreeCase {
    const char* input;
    const char* tree;
    std::size_t rest; // token index where reading stopped
};

// GoogleTest finds this overload by argument-dependent lookup. Without it the case would be
// printed as raw bytes, including pointer values that can change from run to run.
void PrintTo(const TreeCase& c, std::ostream* os) { *os << analytics::testing::printable(c.input); }

class ParserTrees : public ::testing::TestWithParam<TreeCase> {};

TEST_P(ParserTrees, BuildsTreeAndStopsAtFirstTokenItCannotTake) {
    auto p = parse(GetParam().input);
    // The streamed text is evaluated only when the assertion fails, so `error()` is read only if
    // there is an error. The assertion must stop the test, because the next line dereferences the
    // result.
    ASSERT_TRUE(p.expr) << p.expr.error().to_string();
    EXPECT_EQ(render(*p.expr), GetParam().tree);
    EXPECT_EQ(p.rest, GetParam().rest);
}

// Pins binding strength from loosest to tightest: OR, AND, NOT, comparison, plus and minus, times
// and divide, unary minus. Equal arithmetic operators group to the left, so `1 - 2 - 3` gives `((1
// - 2) - 3)`. A `rest` equal to the number of written tokens means all were taken: `a OR b AND c`
// has five, at indexes 0 to 4, and stops at 5. In `a = b = c` it stops at 3, the second `=`.
INSTANTIATE_TEST_SUITE_P(
    Precedence, ParserTrees,
    ::testing::Values(
        TreeCase{"a OR b AND c", "(a OR (b AND c))", 5}, TreeCase{"a AND b OR c", "((a AND b) OR c)", 5},
        TreeCase{"a | b & c", "(a OR (b AND c))", 5}, TreeCase{"!a & b", "((NOT a) AND b)", 4},
        TreeCase{"NOT a = b", "(NOT (a = b))", 4}, TreeCase{"NOT a AND b", "((NOT a) AND b)", 4},
        TreeCase{"NOT NOT x", "(NOT (NOT x))", 3}, TreeCase{"1 - 2 - 3", "((1 - 2) - 3)", 5},
        TreeCase{"8 / 4 / 2", "((8 / 4) / 2)", 5}, TreeCase{"-a * b", "((NEG a) * b)", 4},
        TreeCase{"- - a", "(NEG (NEG a))", 3}, TreeCase{"a + b * c - d", "((a + (b * c)) - d)", 7},
        TreeCase{"(a + b) * c", "((a + b) * c)", 7}, TreeCase{"a < b + 1", "(a < (b + 1))", 5},
        TreeCase{"a >= 1 OR b <> 'x' AND c", "((a >= 1) OR ((b <> 'x') AND c))", 9},
        // A comparison does not chain: the second operator is left to the caller.
        TreeCase{"a = b = c", "(a = b)", 3}, TreeCase{"a < b < c", "(a < b)", 3}));

// Brackets turn a word into a plain field: `[true]` is a field while `true` in any case is a
// boolean, and `[f](1)` stops at token 1 because a bracketed name does not start a call. A
// parenthesis after the word also wins over the boolean, so `TRUE(1)` is a call. Grouping
// parentheses leave no node but do count as tokens, which is why `(a) (b)` renders as `a` with
// `rest` 3.
INSTANTIATE_TEST_SUITE_P(
    Operands, ParserTrees,
    ::testing::Values(TreeCase{"mod(a, 2)", "mod(a, 2)", 6}, TreeCase{"f()", "f()", 3},
                      TreeCase{"f(g(x), NOT y)", "f(g(x), (NOT y))", 10}, TreeCase{"true", "#true", 1},
                      TreeCase{"TRUE", "#true", 1}, TreeCase{"True AND fAlSe", "(#true AND #false)", 3},
                      TreeCase{"TRUE(1)", "TRUE(1)", 4}, TreeCase{"[true]", "true", 1},
                      TreeCase{"[IF]", "IF", 1}, TreeCase{"ifx", "ifx", 1}, TreeCase{"[f](1)", "f", 1},
                      TreeCase{"'x' = `20240131`", "('x' = `2024-01-31`)", 3},
                      TreeCase{"d < `20240131 0830`", "(d < `2024-01-31 08:30:00`)", 3},
                      TreeCase{"[Order Date] > .5", "(Order Date > .5)", 3},
                      // Reading ends before the first token no rule takes.
                      TreeCase{"amount > 0 TO x", "(amount > 0)", 3}, TreeCase{"a b", "a", 1},
                      TreeCase{"a, b", "a", 1}, TreeCase{"(a) (b)", "a", 3}, TreeCase{"a NOT b", "a", 1}));

struct ErrorCase {
    const char* input;
    const char* message;
    std::size_t start;
    std::size_t end;
};

void PrintTo(const ErrorCase& c, std::ostream* os) { *os << analytics::testing::printable(c.input); }

class ParserErrors : public ::testing::TestWithParam<ErrorCase> {};

// Message and stretch are compared exactly, so any rewording in the parser has to be repeated in
// the table.
TEST_P(ParserErrors, FailsOnTheCurrentToken) {
    auto p = parse(GetParam().input);
    ASSERT_FALSE(p.expr) << render(*p.expr);
    EXPECT_EQ(p.expr.error().message, GetParam().message);
    EXPECT_EQ(p.expr.error().start, GetParam().start);
    EXPECT_EQ(p.expr.error().end, GetParam().end);
}

constexpr const char* reserved_hint =
    "expected a field or value (use [Name] for a field called like a keyword)";

// Errors at the end of the text get an empty stretch at its full length, trailing blanks included:
// `x > ` gives 4..4. Offsets count characters, not bytes: in `straße(a b)` the `b` is at 9..10,
// though `ß` takes two bytes in UTF-8. Messages show the token rather than its spelling, so `!`
// appears as NOT and `!=` as `<>`, while the stretch still covers what was typed. Function names
// are shown in upper case, with `ß` becoming `SS`.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParserErrors,
    ::testing::Values(
        ErrorCase{"", "Command ended early: expected a field or value", 0, 0},
        ErrorCase{"x > ", "Command ended early: expected a field or value", 4, 4},
        ErrorCase{"(a + b", "Command ended early: missing closing )", 6, 6},
        ErrorCase{"f(a,", "Command ended early: expected a field or value", 4, 4},
        ErrorCase{"a = NOT b", "Unexpected NOT \u2014 expected a field or value", 4, 7},
        ErrorCase{"a = !b", "Unexpected NOT \u2014 expected a field or value", 4, 5},
        ErrorCase{"1 + + 2", "Unexpected + \u2014 expected a field or value", 4, 5},
        ErrorCase{"f(a,)", "Unexpected ) \u2014 expected a field or value", 4, 5},
        ErrorCase{"AND x", "Unexpected AND \u2014 expected a field or value", 0, 3},
        ErrorCase{"(a b)", "Unexpected 'b' \u2014 missing closing )", 3, 4},
        ErrorCase{"f(a b)", "Unexpected 'b' \u2014 expected , or ) in F(\u2026)", 4, 5},
        ErrorCase{"straße(a b)", "Unexpected 'b' \u2014 expected , or ) in STRASSE(\u2026)", 9, 10},
        ErrorCase{"f(a 'x')", "Unexpected \"x\" \u2014 expected , or ) in F(\u2026)", 4, 7},
        ErrorCase{"f(a [b])", "Unexpected [b] \u2014 expected , or ) in F(\u2026)", 4, 7},
        ErrorCase{"f(a `20240131`)", "Unexpected `2024-01-31` \u2014 expected , or ) in F(\u2026)", 4, 14},
        ErrorCase{"f(a 12)", "Unexpected 12 \u2014 expected , or ) in F(\u2026)", 4, 6},
        ErrorCase{"f(a != b != c)", "Unexpected <> \u2014 expected , or ) in F(\u2026)", 9, 11},
        ErrorCase{"f(x !)", "Unexpected NOT \u2014 expected , or ) in F(\u2026)", 4, 5},
        ErrorCase{"é = ü +", "Command ended early: expected a field or value", 7, 7},
        // The twelve reserved words fail where an operand is expected, in any case, even before "(".
        ErrorCase{"if",
                  "Unexpected 'if' \u2014 "
                  "expected a field or value (use [Name] for a field called like a keyword)",
                  0, 2},
        ErrorCase{"If(1)",
                  "Unexpected 'If' \u2014 "
                  "expected a field or value (use [Name] for a field called like a keyword)",
                  0, 2},
        ErrorCase{"a = ON",
                  "Unexpected 'ON' \u2014 "
                  "expected a field or value (use [Name] for a field called like a keyword)",
                  4, 6},
        ErrorCase{"to",
                  "Unexpected 'to' \u2014 "
                  "expected a field or value (use [Name] for a field called like a keyword)",
                  0, 2},
        ErrorCase{"As",
                  "Unexpected 'As' \u2014 "
                  "expected a field or value (use [Name] for a field called like a keyword)",
                  0, 2},
        ErrorCase{"next",
                  "Unexpected 'next' \u2014 "
                  "expected a field or value (use [Name] for a field called like a keyword)",
                  0, 4},
        ErrorCase{"FIRST",
                  "Unexpected 'FIRST' \u2014 "
                  "expected a field or value (use [Name] for a field called like a keyword)",
                  0, 5},
        ErrorCase{"While",
                  "Unexpected 'While' \u2014 "
                  "expected a field or value (use [Name] for a field called like a keyword)",
                  0, 5},
        ErrorCase{"other",
                  "Unexpected 'other' \u2014 "
                  "expected a field or value (use [Name] for a field called like a keyword)",
                  0, 5},
        ErrorCase{"-fields",
                  "Unexpected 'fields' \u2014 "
                  "expected a field or value (use [Name] for a field called like a keyword)",
                  1, 7},
        ErrorCase{"RECORD",
                  "Unexpected 'RECORD' \u2014 "
                  "expected a field or value (use [Name] for a field called like a keyword)",
                  0, 6},
        ErrorCase{"f(presort)",
                  "Unexpected 'presort' \u2014 "
                  "expected a field or value (use [Name] for a field called like a keyword)",
                  2, 9},
        ErrorCase{"NOT SubTotal",
                  "Unexpected 'SubTotal' \u2014 "
                  "expected a field or value (use [Name] for a field called like a keyword)",
                  4, 12}));

struct SpanCase {
    const char* input;
    std::size_t start;
    std::size_t end;
};

void PrintTo(const SpanCase& c, std::ostream* os) { *os << analytics::testing::printable(c.input); }

class ParserSpans : public ::testing::TestWithParam<SpanCase> {};

TEST_P(ParserSpans, CoverTheWholeSourceForm) {
    auto p = parse(GetParam().input);
    ASSERT_TRUE(p.expr) << p.expr.error().to_string();
    EXPECT_EQ(p.expr->span.start, GetParam().start);
    EXPECT_EQ(p.expr->span.end, GetParam().end);
}

// Parentheses widen the span of what they enclose even though the tree has no node for them, so
// `((x))` covers 0..5. Blanks around the expression are left out: in `  é = 'ü'  ` the span starts
// at 2 and ends at 9, just after the closing quote. Tokens the parser does not take, such as `TO
// t`, add nothing.
INSTANTIATE_TEST_SUITE_P(Cases, ParserSpans,
                         ::testing::Values(SpanCase{"mod(a, 2)", 0, 9}, SpanCase{"(a + b)", 0, 7},
                                           SpanCase{"a + (b)", 0, 7}, SpanCase{"-a", 0, 2},
                                           SpanCase{"NOT x", 0, 5}, SpanCase{"  é = 'ü'  ", 2, 9},
                                           SpanCase{"((x))", 0, 5}, SpanCase{"[a b] TO t", 0, 5}));

// Checks the children as well as the root. The left operand includes its parentheses, 0..7, and
// the call runs from its name at 10 to just past its closing parenthesis at 14. `std::get` throws
// if a node has another kind, which also fails the test.
TEST(ParserSpans, OperandsKeepTheirOwnPlaces) {
    auto p = parse("(a + b) * f(c)");
    ASSERT_TRUE(p.expr);
    const auto& mul = std::get<analytics::dsl::expr::Binary>(p.expr->kind);
    EXPECT_EQ(mul.left->span, (analytics::dsl::Span{0, 7}));
    EXPECT_EQ(mul.right->span, (analytics::dsl::Span{10, 14}));
    const auto& call = std::get<analytics::dsl::expr::Call>(mul.right->kind);
    EXPECT_EQ(call.args.at(0).span, (analytics::dsl::Span{12, 13}));
}

std::string repeat(const std::string& piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) {
        out += piece;
    }
    return out;
}

struct DepthCase {
    // Printed in place of the input, which can run to many thousands of characters.
    const char* label;
    std::string input;
    bool accepted;
};

void PrintTo(const DepthCase& c, std::ostream* os) { *os << c.label; }

class ParserDepth : public ::testing::TestWithParam<DepthCase> {};

TEST_P(ParserDepth, BoundsNestingWithAClearMessage) {
    auto p = parse(GetParam().input);
    if (GetParam().accepted) {
        EXPECT_TRUE(p.expr) << p.expr.error().to_string();
    } else {
        ASSERT_FALSE(p.expr);
        // Only a fragment of the message is required, so the rest of its wording and its position
        // may change freely.
        EXPECT_NE(p.expr.error().message.find("nested too deeply"), std::string::npos)
            << p.expr.error().message;
    }
}

// Nesting must be refused with an error before recursion can exhaust the stack. The unclosed
// inputs must fail on depth, not on their missing operand or parenthesis. Long operator chains
// count too, since left grouping makes `a + a + a` one level deeper per operator: 900 additions
// pass and 5000 do not. Arguments sit side by side in one call, so 5001 of them are accepted.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParserDepth,
    ::testing::Values(DepthCase{"parens_200", repeat("(", 200) + "a" + repeat(")", 200), true},
                      DepthCase{"parens_300", repeat("(", 300) + "a" + repeat(")", 300), false},
                      DepthCase{"open_parens_100000", repeat("(", 100000), false},
                      DepthCase{"not_300", repeat("NOT ", 300) + "a", false},
                      DepthCase{"minus_300", repeat("-", 300) + "a", false},
                      DepthCase{"calls_300", repeat("f(", 300) + "a", false},
                      DepthCase{"sum_900", "a" + repeat(" + a", 900), true},
                      DepthCase{"sum_5000", "a" + repeat(" + a", 5000), false},
                      DepthCase{"or_5000", "a" + repeat(" OR a = 1", 5000), false},
                      DepthCase{"args_5000", "f(" + repeat("a, ", 5000) + "a)", true}));

} // namespace
