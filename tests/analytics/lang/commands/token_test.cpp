/*
 * Checks the keyword table, the lookup of words in it, and the equality and debug text of command
 * tokens. The table tests walk the token kinds by number and hold the separate lists to one
 * another, so a kind that is added but not entered everywhere it belongs makes one of them fail.
 * The lookup and debug tests compare the debug text, which shows both the kind and its payload.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <string>

#include "analytics/lang/commands/dispatch.hpp"
#include "analytics/lang/commands/keywords.hpp"
#include "analytics/lang/commands/token.hpp"
#include "analytics/lang/dsl/text.hpp"
#include "analytics/lang/render.hpp"

namespace {

using analytics::commands::token::Kind;
using analytics::commands::token::Token;
namespace keywords = analytics::commands::keywords;
namespace dsl_token = analytics::dsl::token;

std::set<Kind> as_set(std::span<const Kind> kinds) { return {kinds.begin(), kinds.end()}; }

bool contains(std::span<const Kind> kinds, Kind kind) {
    return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

TEST(KeywordTable, EveryKeywordIsSpelledAsItsNameAndSixteenHaveASecondSpelling) {
    const auto spellings = keywords::keyword_spellings();
    std::set<std::string_view> words;
    std::map<Kind, int> per_kind;
    for (const auto& s : spellings) {
        // insert() reports false for a word already present, so no spelling can stand for two
        // kinds or be listed twice.
        EXPECT_TRUE(words.insert(s.word).second) << "spelled twice: " << s.word;
        EXPECT_TRUE(analytics::commands::token::is_keyword(s.kind)) << s.word;
        ++per_kind[s.kind];
    }
    // Casting 0 up to kind_count - 1 visits each kind without naming it; this relies on the values
    // running on from 0 without gaps.
    for (std::size_t i = 0; i < analytics::commands::token::kind_count; ++i) {
        const auto kind = static_cast<Kind>(i);
        const auto name = analytics::commands::token::kind_name(kind);
        ASSERT_FALSE(name.empty());
        if (!analytics::commands::token::is_keyword(kind)) {
            // count() is used because per_kind[kind] would add an entry of 0, which the sum below
            // would then turn into -1.
            EXPECT_EQ(per_kind.count(kind), 0u) << name;
            continue;
        }
        EXPECT_TRUE(words.count(analytics::dsl::text::ascii_upper(name))) << name;
        // The name goes in with its mixed case, so this passes only if the lookup upper-cases it
        // to match the table.
        EXPECT_EQ(Token::from_word(name), Token(kind)) << name;
    }
    int second_spellings = 0;
    for (const auto& [kind, count] : per_kind) {
        // A kind with n spellings adds n - 1: NUMBERKW and NUMBER together add 1, a kind with only
        // its own name adds 0. A new alternative spelling therefore changes the expected total.
        second_spellings += count - 1;
    }
    EXPECT_EQ(second_spellings, 16);
}

TEST(KeywordTable, ListTerminatorsAndClauseTokensAreKeywords) {
    for (auto kind : keywords::list_terminators()) {
        EXPECT_TRUE(analytics::commands::token::is_keyword(kind))
            << analytics::commands::token::kind_name(kind);
    }
    // A set drops duplicates, so equal sizes mean that no kind is listed twice.
    EXPECT_EQ(as_set(keywords::list_terminators()).size(), keywords::list_terminators().size());
    for (auto kind : keywords::clause_tokens()) {
        EXPECT_TRUE(analytics::commands::token::is_keyword(kind))
            << analytics::commands::token::kind_name(kind);
    }
    EXPECT_EQ(as_set(keywords::clause_tokens()).size(), keywords::clause_tokens().size());
    // Clause words that may open a list element, and options that end one.
    EXPECT_FALSE(contains(keywords::list_terminators(), Kind::Exact));
    EXPECT_FALSE(contains(keywords::list_terminators(), Kind::Eof));
    EXPECT_TRUE(contains(keywords::list_terminators(), Kind::Statistics));
}

TEST(KeywordTable, EveryTokenEitherStartsACommandOrBelongsToOneReportGroup) {
    for (std::size_t i = 0; i < analytics::commands::token::kind_count; ++i) {
        const auto kind = static_cast<Kind>(i);
        // Each test of membership counts as 0 or 1. A sum of 0 means the kind was left out of all
        // three groups, and 2 or more means that groups overlap. Kinds that are not keywords, such
        // as Text, must be placed as well.
        const int groups = int(analytics::commands::starts_command(kind)) +
                           int(contains(keywords::unhinted_non_commands(), kind)) +
                           int(contains(keywords::unrecognized_commands(), kind));
        EXPECT_EQ(groups, 1) << analytics::commands::token::kind_name(kind);
    }
}

struct WordCase {
    const char* word;
    const char* debug;
};

void PrintTo(const WordCase& c, std::ostream* os) { *os << analytics::testing::printable(c.word); }

class KeywordLookup : public ::testing::TestWithParam<WordCase> {};

TEST_P(KeywordLookup, MatchesWholeWordsAfterAsciiUpperCasing) {
    EXPECT_EQ(Token::from_word(GetParam().word).debug(), GetParam().debug);
}

// A word that misses the table becomes a Text token with its case as typed: "Avgx" stays Avgx.
// Near misses on both sides of a keyword are covered, with "de" too short and INITIALIZATIONSX one
// letter too long. The words true and false are no keywords here, and an empty word gives an empty
// Text.
INSTANTIATE_TEST_SUITE_P(
    Cases, KeywordLookup,
    ::testing::Values(
        WordCase{"avg", "Average"}, WordCase{"Avg", "Average"}, WordCase{"AVG", "Average"},
        WordCase{"average", "Average"}, WordCase{"number", "NumberKw"}, WordCase{"NumberKw", "NumberKw"},
        WordCase{"var", "Variance"}, WordCase{"Variance", "Variance"}, WordCase{"list", "Extract"},
        WordCase{"flat", "Straight"}, WordCase{"declining", "Reducing"}, WordCase{"compare", "Both"},
        WordCase{"month", "Months"}, WordCase{"year", "Years"}, WordCase{"summarise", "Summarize"},
        WordCase{"nograndtotals", "NoGrandTotal"}, WordCase{"fuzzy_dup", "FuzzyDup"},
        WordCase{"Fuzzy_Join", "FuzzyJoin"}, WordCase{"cross_tab", "CrossTab"},
        WordCase{"null_count", "NullCount"}, WordCase{"distinct_count", "DistinctCount"},
        WordCase{"stdev", "STDev"}, WordCase{"cutoff", "CutOff"}, WordCase{"d", "D"}, WordCase{"eof", "Eof"},
        WordCase{"mersennetwister", "MersenneTwister"}, WordCase{"Initializations", "Initializations"},
        WordCase{"de", "Text(\"de\")"}, WordCase{"INITIALIZATIONSX", "Text(\"INITIALIZATIONSX\")"},
        WordCase{"Avgx", "Text(\"Avgx\")"}, WordCase{"true", "Text(\"true\")"},
        WordCase{"FALSE", "Text(\"FALSE\")"}, WordCase{"", "Text(\"\")"},
        // Only ASCII letters are upper-cased: these would spell keywords under full
        // Unicode case mapping.
        WordCase{"f\u0131eld", "Text(\"f\u0131eld\")"}, WordCase{"\u017fum", "Text(\"\u017fum\")"},
        WordCase{"t\u00f6tal", "Text(\"t\u00f6tal\")"}));

TEST(CommandToken, EqualityComparesKindsAndPayloads) {
    EXPECT_EQ(Token::from_word("AVG"), Token::from_word("average"));
    EXPECT_NE(Token::text("Total"), Token(Kind::Total));
    // Keywords lose their typed case in the lookup, but a text payload keeps it and is compared
    // exactly.
    EXPECT_NE(Token::text("amount"), Token::text("AMOUNT"));
    EXPECT_NE(Token::text("a"), Token::string_literal("a"));
    EXPECT_EQ(Token::number(1.0), Token::number(1.0));
    // Numbers compare by value as IEEE doubles, not by their bits: the two zeros are equal, and
    // NaN differs even from itself.
    EXPECT_EQ(Token::number(0.0), Token::number(-0.0));
    EXPECT_NE(Token::number(std::nan("")), Token::number(std::nan("")));
    EXPECT_EQ(Token::interval_list({10, 20}), Token::interval_list({10, 20}));
    EXPECT_NE(Token::interval_list({10, 20}), Token::interval_list({10, 20, 30}));
    EXPECT_EQ(Token::expression_part(dsl_token::Token(dsl_token::Kind::Ident, "a")),
              Token::expression_part(dsl_token::Token(dsl_token::Kind::Ident, "a")));
    EXPECT_NE(Token::expression_part(dsl_token::Token(dsl_token::Kind::Ident, "a")),
              Token::expression_part(dsl_token::Token(dsl_token::Kind::Ident, "A")));
    EXPECT_EQ(Token::expression_part(dsl_token::Token(dsl_token::Kind::Plus)),
              Token::expression_part(dsl_token::Token(dsl_token::Kind::Plus)));
}

TEST(CommandToken, DebugFormNamesThePayload) {
    // A whole number gets ".0", so it reads differently from the plain integers of an interval
    // list.
    EXPECT_EQ(Token::number(5).debug(), "Number(5.0)");
    EXPECT_EQ(Token::number(0.5).debug(), "Number(0.5)");
    EXPECT_EQ(Token::number(0.0001).debug(), "Number(0.0001)");
    // Exponents begin at 1e16: 9999999999999998 is still written out in full. On the small side
    // 0.0001 is written out and 1.5e-5 is not. The digits are the shortest that read back as the
    // same double, hence 1.2345678901234568e17.
    EXPECT_EQ(Token::number(1e16).debug(), "Number(1e16)");
    EXPECT_EQ(Token::number(123456789012345680.0).debug(), "Number(1.2345678901234568e17)");
    EXPECT_EQ(Token::number(1.5e-5).debug(), "Number(1.5e-5)");
    EXPECT_EQ(Token::number(9999999999999998.0).debug(), "Number(9999999999999998.0)");
    EXPECT_EQ(Token::number(std::numeric_limits<double>::infinity()).debug(), "Number(inf)");
    EXPECT_EQ(Token::interval_list({10, -20}).debug(), "IntervalList([10, -20])");
    // The expected strings are escaped twice, once by debug() and once as C++ literals: the text
    // a"b\c is shown as a\"b\\c.
    EXPECT_EQ(Token::text("a\"b\\c").debug(), "Text(\"a\\\"b\\\\c\")");
    EXPECT_EQ(Token::string_literal("x\ty").debug(), "StringLiteral(\"x\\ty\")");
    EXPECT_EQ(Token::expression_part(dsl_token::Token(dsl_token::Kind::Ident, "é")).debug(),
              "ExpressionPart(Ident(\"é\"))");
    EXPECT_EQ(Token::expression_part(dsl_token::Token(dsl_token::Kind::LParen)).debug(),
              "ExpressionPart(LParen)");
    EXPECT_EQ(Token(Kind::Comma).debug(), "Comma");
    EXPECT_EQ(Token(Kind::SubTotal).debug(), "SubTotal");
}

} // namespace
