/*
 * Feeds random texts to every stage of the language, from lexer and expression parser to whole
 * commands, scripts and single reading steps on a token stream. A generator glues pieces together,
 * and each round hands the same text to all stages in turn. Success and failure are both
 * acceptable; what is checked is that spans, error stretches and cursor positions stay in bounds
 * and in order. Counters make sure enough texts get past the early stages. A second test covers
 * very deep nesting inside a command.
 */
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>
#include <string_view>

#include "analytics/lang/commands/command_parser.hpp"
#include "analytics/lang/commands/dispatch.hpp"
#include "analytics/lang/dsl/lexer.hpp"
#include "analytics/lang/dsl/parser.hpp"
#include "analytics/lang/dsl/text.hpp"

// Random command texts built from the pieces the language is made of (keywords, operators, quotes,
// brackets, numbers, multibyte and ill-formed bytes) must never crash, hang or place an error outside
// the text. The seed is fixed so a failure repeats.
namespace {

using analytics::commands::ParsedClauses;
using analytics::commands::TokenStream;

// Pieces that lex on their own ...
constexpr std::array<std::string_view, 54> pieces = {"COUNT",
                                                     "TOTAL",
                                                     "PIVOT",
                                                     "IF",
                                                     "WHILE",
                                                     "FIRST",
                                                     "NEXT",
                                                     "TO",
                                                     "LOCAL",
                                                     "OPEN",
                                                     "APPEND",
                                                     "EOF",
                                                     "INTERVAL",
                                                     "FREE",
                                                     "CUTOFF",
                                                     "SUBTOTAL",
                                                     "STATISTICS",
                                                     "ALL",
                                                     "AS",
                                                     "D",
                                                     "KEY",
                                                     "FIELDS",
                                                     "DESC",
                                                     "amount",
                                                     "é",
                                                     "Straße",
                                                     "NOT",
                                                     "AND",
                                                     "or",
                                                     "(",
                                                     ")",
                                                     ",",
                                                     "=",
                                                     "<>",
                                                     "<=",
                                                     ">",
                                                     "+",
                                                     "-",
                                                     "*",
                                                     "/",
                                                     "!",
                                                     "&",
                                                     "|",
                                                     "20240131",
                                                     "10",
                                                     ".5",
                                                     "7.",
                                                     " ",
                                                     "\n",
                                                     "'x''y'",
                                                     "\"é\"",
                                                     "[a b]",
                                                     "`20240131 0830`",
                                                     "f(a, b)"};
// ... and pieces that often do not.
constexpr std::array<std::string_view, 9> faults = {"'", "\"", "[", "]", "`", "\u20ac", "\xff", "\xc3", "."};

// About half the texts begin with COUNT, a quarter with TOTAL, and the rest with no prefix. All
// choices draw from the one generator, so adding a draw or a piece changes every later text in the
// run. The engine's sequence is fixed by the C++ standard but the distributions are not, so a seed
// repeats only with the same standard library.
std::string random_text(std::mt19937& rng) {
    std::uniform_int_distribution<std::size_t> length(0, 24);
    std::uniform_int_distribution<std::size_t> piece(0, pieces.size() - 1);
    std::uniform_int_distribution<std::size_t> fault(0, faults.size() - 1);
    // Decided once per text: about three quarters contain no fault piece at all, otherwise few
    // longer texts would get past the lexer.
    const bool faulty = rng() % 4 == 0;
    // Half the texts start like a command, so that whole commands get parsed too.
    std::string text = rng() % 2 == 0 ? "COUNT " : rng() % 2 == 0 ? "TOTAL " : "";
    for (std::size_t i = length(rng); i > 0; --i) {
        text += faulty && rng() % 6 == 0 ? faults[fault(rng)] : pieces[piece(rng)];
        // A blank follows only about a third of the pieces, so neighbours often fuse: `COUNT` and
        // `10` may arrive as `COUNT10`.
        if (rng() % 3 == 0) {
            text += ' ';
        }
    }
    return text;
}

// `n` is the text's length in characters. An end equal to `n` is allowed, because errors at the
// end of the input sit just past the last character.
void expect_within(const analytics::error::CommandError& e, std::size_t n, const std::string& text) {
    EXPECT_FALSE(e.message.empty()) << text;
    EXPECT_LE(e.start, e.end) << text;
    EXPECT_LE(e.end, n) << text << ": " << e.to_string();
}

TEST(Robustness, RandomTextsNeverEscapeTheirBounds) {
    std::mt19937 rng(20240131);
    int streams = 0;
    int commands = 0;
    for (int round = 0; round < 10000; ++round) {
        const std::string text = random_text(rng);
        // Spans count decoded characters, so the byte length would be too loose a bound: `é` is
        // two bytes but one character.
        const std::size_t n = analytics::dsl::text::decode(text).chars.size();

        auto lexed = analytics::dsl::tokenize(text);
        if (!lexed) {
            expect_within(lexed.error(), n, text);
        } else {
            // Even an empty text must yield a token, the closing one that starts at `n`. This has
            // to stop the test, since `back()` on an empty vector is undefined.
            ASSERT_FALSE(lexed->empty());
            EXPECT_EQ(lexed->back().start, n);
            for (std::size_t i = 0; i < lexed->size(); ++i) {
                EXPECT_LE((*lexed)[i].start, (*lexed)[i].end) << text;
                if (i > 0) {
                    // Neighbouring tokens may touch but not overlap, so ends and starts are
                    // compared with less-or-equal.
                    EXPECT_LE((*lexed)[i - 1].end, (*lexed)[i].start) << text;
                }
            }
            analytics::dsl::Parser parser(*lexed);
            // The parser may stop before the last token, so a successful tree only has to end
            // within the text.
            if (auto expr = parser.parse_expr(); expr) {
                EXPECT_LE(expr->span.end, n) << text;
            } else {
                expect_within(expr.error(), n, text);
            }
        }

        if (auto command = analytics::commands::parse(text); !command) {
            expect_within(command.error(), n, text);
        } else {
            ++commands;
        }
        if (auto statements = analytics::commands::parse_script(text); statements) {
            // Each statement is a stretch of the text, in order.
            std::size_t from = 0;
            for (const auto& statement : *statements) {
                EXPECT_FALSE(statement.text.empty()) << text;
                // Searching from the end of the previous match enforces the order and makes two
                // equal statements match two separate places in the text.
                const std::size_t at = text.find(statement.text, from);
                ASSERT_NE(at, std::string::npos) << text;
                from = at + statement.text.size();
            }
        } else {
            expect_within(statements.error(), n, text);
        }

        // Every reading step from every position keeps the cursor inside the stream.
        auto stream = TokenStream::from_source(text);
        if (!stream) {
            // The stream checks are the last part of the round, so leaving here skips nothing
            // else.
            continue;
        }
        ++streams;
        // The position equal to the size is included, since a reader can also be called with
        // nothing left.
        for (std::size_t at = 0; at <= stream->size(); ++at) {
            for (int step = 0; step < 4; ++step) {
                TokenStream& s = *stream;
                // Set again for every step, because the step before may have moved the cursor.
                s.set_position(at);
                switch (step) {
                case 0:
                    (void)s.parse_ast();
                    break;
                case 1:
                    (void)s.parse_keys();
                    break;
                case 2:
                    (void)s.parse_items();
                    break;
                default:
                    // `parse_clauses` is handed the current token, and at the end there is none to
                    // dereference.
                    if (!s.at_end()) {
                        ParsedClauses clauses;
                        (void)analytics::commands::CommandParser::parse_clauses(s, *s.current(), clauses);
                    }
                }
                // A step may fail and may stay where it was, but it must not end up before its
                // starting position.
                EXPECT_GE(s.position(), at) << text;
                EXPECT_LE(s.position(), s.size()) << text;
                // Builds an error at wherever the step left the cursor, which checks that this
                // position still maps to a place in the text.
                expect_within(s.engine_error("m"), n, text);
            }
        }
    }
    // The generator must keep reaching the later stages, or the test proves little.
    EXPECT_GT(streams, 5000);
    // Whole commands are much rarer than texts that merely form a stream, so the floor is 1
    // percent of the rounds here against 50 percent above.
    EXPECT_GT(commands, 100);
}

// Repeats each nesting piece 50000 times after `COUNT IF `, without closing anything or adding an
// operand. The depth message must therefore come before any complaint about the missing rest, and
// must reach the caller through the command parser.
TEST(Robustness, DeepNestingInsideACommandFailsWithAMessage) {
    for (const std::string& piece :
         {std::string("("), std::string("NOT "), std::string("-"), std::string("f(")}) {
        std::string text = "COUNT IF ";
        for (int i = 0; i < 50000; ++i) {
            text += piece;
        }
        auto command = analytics::commands::parse(text);
        ASSERT_FALSE(command);
        EXPECT_NE(command.error().message.find("nested too deeply"), std::string::npos) << piece;
    }
}

} // namespace
