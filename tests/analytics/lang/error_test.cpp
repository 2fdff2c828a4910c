/*
 * Pins the exact texts, equality and conversions of the two error types and of the response built
 * from them. A positioned error carries a message and a stretch of the source; a parse error holds
 * either a fixed kind, a payload of its own, or a wrapped positioned error. The last test follows
 * both into the response, where only the positioned form keeps its place. Strings are compared
 * whole, down to trailing blanks.
 */
#include <gtest/gtest.h>

#include "analytics/lang/commands/error.hpp"
#include "analytics/lang/error.hpp"
#include "analytics/lang/render.hpp"

namespace {

using analytics::commands::error::ErrorResponse;
using analytics::commands::error::Kind;
using Positioned = analytics::error::CommandError;
using analytics::commands::error::ParseError;

// An end before the start is raised to the start, so 7 and 3 become the empty stretch 7..7. An
// error without a place uses 0..0, which makes it equal to one placed at the very beginning.
TEST(PositionedError, NeverReversesItsStretch) {
    EXPECT_EQ(Positioned("m", 7, 3), Positioned("m", 7, 7));
    EXPECT_EQ(Positioned::general("m"), Positioned("m", 0, 0));
    EXPECT_EQ(Positioned("Bad", 2, 5).to_string(), "Bad (at 2..5)");
}

// nlohmann's default object type keeps its keys ordered, so the dump is stable and can be compared
// as text. Quotes are escaped while `é` stays as UTF-8. The implicit conversion must give the same
// shape as `to_json()`.
TEST(PositionedError, JsonKeysComeOutSorted) {
    EXPECT_EQ(Positioned("Unexpected \"é\"", 3, 4).to_json().dump(),
              R"({"end":4,"message":"Unexpected \"é\"","start":3})");
    nlohmann::json j = Positioned("x", 1, 2);
    EXPECT_EQ(j.dump(), R"({"end":2,"message":"x","start":1})");
}

struct KindText {
    Kind kind;
    const char* text;
};

// The number goes first because some kinds share a sentence, and the text alone would give two
// cases the same name.
void PrintTo(const KindText& c, std::ostream* os) {
    *os << static_cast<int>(c.kind) << "_" << analytics::testing::printable(c.text);
}

class ParseErrorText : public ::testing::TestWithParam<KindText> {};

TEST_P(ParseErrorText, RendersTheFixedSentence) {
    // The second argument is stored with the error but must not show up in the sentence of a fixed
    // kind.
    EXPECT_EQ(ParseError(GetParam().kind, "carried text is not shown").to_string(), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ParseErrorText,
    ::testing::Values(
        KindText{Kind::ExpectedQuotedText, "expected a quoted text literal"},
        KindText{Kind::ExpectedOperand, "expected a value (field, number, or string)"},
        KindText{Kind::ExpectedComparison, "expected a comparison operator (=, >, <, >=, <=, <>)"},
        KindText{Kind::ExpectedName, "expected a field or table name"},
        KindText{Kind::ExpectedCommand, "expected a command keyword (e.g. TOTAL)"},
        KindText{Kind::ExpectedValue, "expected a value"},
        KindText{Kind::UnexpectedToken, "unexpected token"},
        KindText{Kind::UnexpectedEnd, "unexpected end of input"},
        KindText{Kind::NotSupported, "This command provided is not yet supported"},
        KindText{Kind::InvalidCutoff, "Provide valid cutoff date"},
        KindText{Kind::StatisticsNeedsSubtotal, "Only use statistics when sub total is set"},
        KindText{Kind::OutOf1To10, "out of 1-10"}, KindText{Kind::OutOf1To99, "out of 1-99"},
        KindText{Kind::OutOf1To1000, "out of 1-1000"}, KindText{Kind::ExpectedKeySpec, "Expected key spec"},
        KindText{Kind::ExpectedKeySpec2, "Expected key spec"},
        KindText{Kind::SuppressNeedsIntervals, "You need to to put intervals to use suppress"},
        KindText{Kind::StatisticsNeedSubtotal, "You need to to put sub total to use statistics"},
        KindText{Kind::ExpectedFieldSelection, "Expected a field selection"},
        KindText{Kind::NotWithUnmatched, "Command not allowed with unmatched"},
        KindText{Kind::InvalidModMed, "Invalid use of ModMed"},
        KindText{Kind::InvalidStdDev, "Invalid use of standard dev"},
        KindText{Kind::MissingMaxOrMin, "Provide maximum or minimum"},
        KindText{Kind::InvalidFreeInterval, "Invalid free interval"},
        KindText{Kind::InvalidPercentage, "Invalid percentage"},
        KindText{Kind::InvalidNGram, "Invalid n gram"}, KindText{Kind::InvalidDistance, "Invalid Distance"},
        KindText{Kind::InvalidSubSample, "Invalid sub sample usage"},
        KindText{Kind::InvalidOrder, "Invalid order usage"},
        KindText{Kind::InvalidRelation, "Invalid relation usage"},
        KindText{Kind::InvalidRelation2, "Invalid relation usage"},
        KindText{Kind::InvalidInterval, "Invalid interval selected"},
        KindText{Kind::InvalidRange, "Invalid range selected"},
        KindText{Kind::TableNotFound, "Table not found"},
        KindText{Kind::InvalidIntervalList, "Invalid interval list"}));

// Equality has to look at the kind and not at the rendered text, which is the same within each of
// these pairs.
TEST(ParseError, KindsSharingATextStayDistinct) {
    EXPECT_NE(ParseError(Kind::ExpectedKeySpec), ParseError(Kind::ExpectedKeySpec2));
    EXPECT_NE(ParseError(Kind::InvalidRelation, "x"), ParseError(Kind::InvalidRelation2, "x"));
}

// Each payload has its own frame: the unexpected form adds the token, its index and a reason
// followed by a blank, the planner form adds a prefix, and a free message or a positioned error is
// rendered as it stands.
TEST(ParseError, PayloadKindsRenderTheirPayload) {
    EXPECT_EQ(ParseError::unexpected("Open", "unexpected token", 4).to_string(),
              "Unexpected `Open` at token #4, #unexpected token ");
    EXPECT_EQ(ParseError::planner("no rows").to_string(), "Planner Error: #no rows");
    EXPECT_EQ(ParseError::message("FIRST/NEXT needs a positive whole number").to_string(),
              "FIRST/NEXT needs a positive whole number");
    EXPECT_EQ(ParseError(Positioned("Bad", 1, 2)).to_string(), "Bad (at 1..2)");
}

// Attaching a token renders the given error and uses that text as the reason, so `free` becomes
// `#free ` inside the frame. An error that already names its token comes back unchanged, so an
// outer caller cannot overwrite the place found first: `NEXT` at 2 survives an attempt to set
// `Other` at 9.
TEST(ParseError, AtTurnsAKindIntoUnexpectedButKeepsAnUnexpected) {
    const auto turned = ParseError::at(ParseError(Kind::UnexpectedToken), "Open", 4);
    EXPECT_EQ(turned, ParseError::unexpected("Open", "unexpected token", 4));
    EXPECT_EQ(turned.to_string(), "Unexpected `Open` at token #4, #unexpected token ");

    const auto original = ParseError::unexpected("NEXT", "Next and First dont work together", 2);
    EXPECT_EQ(ParseError::at(original, "Other", 9), original);

    EXPECT_EQ(ParseError::at(ParseError::message("free"), "Key", 1).to_string(),
              "Unexpected `Key` at token #1, #free ");
}

// For a positioned error the message drops its ` (at 3..5)` suffix, since the place travels in the
// second member. Planner text loses its prefix. Everything else uses the rendered sentence with no
// place, so an empty reason still leaves `# ` at the end and the `t9` carried by the fixed kind is
// dropped.
TEST(ErrorResponse, EngineKeepsItsPlaceAndPlannerLosesItsFrame) {
    EXPECT_EQ(ErrorResponse::from(ParseError(Positioned("Bad", 3, 5))),
              (ErrorResponse{"Bad", Positioned("Bad", 3, 5)}));
    EXPECT_EQ(ErrorResponse::from(ParseError::planner("Use a table")),
              (ErrorResponse{"Use a table", std::nullopt}));
    EXPECT_EQ(ErrorResponse::from(ParseError::unexpected("If", "", 0)),
              (ErrorResponse{"Unexpected `If` at token #0, # ", std::nullopt}));
    EXPECT_EQ(ErrorResponse::from(ParseError(Kind::TableNotFound, "t9")),
              (ErrorResponse{"Table not found", std::nullopt}));
}

} // namespace
