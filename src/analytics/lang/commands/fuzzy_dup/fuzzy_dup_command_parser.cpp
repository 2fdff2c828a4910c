/*
 * Reads FUZZYDUP strictly from left to right: ON and its field, OTHER, LEVDISTANCE, DIFFPCT,
 * RESULTSIZE, EXACT, IF, the target table, LOCAL and OPEN. Optional parts are tested once, at
 * their own place, and skipped when absent, so a part written out of order isn't picked up later
 * and stays for the caller. The numeric options share one range check, whose limits also let the
 * values fit the narrow integer fields of the command.
 */
#include "analytics/lang/commands/fuzzy_dup/fuzzy_dup_command_parser.hpp"

#include "base/text.hpp"

#include <cmath>
#include <limits>

namespace analytics::commands {
namespace {

using error::ParseError;
using token::Kind;

// A number cut to a whole number toward zero; NaN counts as 0 and values above 2^63 as the largest.
std::int64_t whole(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    // The bound is 2^63, which a double holds exactly, unlike the largest int64. Converting a
    // value at or above it would be undefined behaviour, so it is caught before the cast.
    if (value >= 9223372036854775808.0) {
        return std::numeric_limits<std::int64_t>::max();
    }
    if (value <= -9223372036854775808.0) {
        return std::numeric_limits<std::int64_t>::min();
    }
    return static_cast<std::int64_t>(value);
}

// The number after an option keyword, which must lie in [1, high].
// The option's word names it in the message: "out of 1-10" alone does not say which number is wrong.
Parsed<std::int64_t> bounded(TokenStream& tokens, std::int64_t high, std::string_view word) {
    auto number = TRY(CommandParser::expect_number(tokens));
    // The range is tested on the cut value: 0.9 becomes 0 and is refused. A huge input is clamped
    // first and then fails against `high`.
    const std::int64_t value = whole(number);
    if (value < 1 || value > high) {
        return std::unexpected(
            ParseError::message(text::format("{} must be a whole number from 1 to {}", word, high)));
    }
    return value;
}

} // namespace

Parsed<FuzzyDupCommand> FuzzyDupCommandParser::parse_command(TokenStream& tokens) {
    if (!tokens.at(Kind::FuzzyDup)) {
        return std::unexpected(ParseError(error::Kind::ExpectedCommand));
    }
    tokens.advance();
    TRY(expect(tokens, token::Token(Kind::On)));
    FuzzyDupCommand command;
    auto field = TRY(expect_text(tokens));
    command.field = std::move(field);
    if (tokens.at(Kind::Other)) {
        tokens.advance();
        auto other = TRY(expect_words(tokens));
        command.other = std::move(other);
    }
    // No test for presence comes first, so LEVDISTANCE is required, unlike the options around it.
    TRY(expect(tokens, token::Token(Kind::LevDistance)));
    auto distance = TRY(bounded(tokens, 10, "LEVDISTANCE"));
    command.lev_distance = static_cast<std::uint8_t>(distance);
    auto diff_pct = TRY(parse_diff_pct(tokens));
    command.diff_pct = diff_pct;
    auto result_size = TRY(parse_result_size(tokens));
    command.result_size = result_size;
    if (tokens.at(Kind::Exact)) {
        tokens.advance();
        command.exact = true;
    }
    auto condition = TRY(parse_if_only(tokens));
    command.if_condition = std::move(condition);
    auto to = TRY(parse_to(tokens));
    command.to = std::move(to);
    // LOCAL is looked for only between the table and OPEN; in `OPEN LOCAL` the second word is left
    // unread.
    if (tokens.at(Kind::Local)) {
        tokens.advance();
        command.local = true;
    }
    if (tokens.at(Kind::Open)) {
        tokens.advance();
        command.open = true;
    }
    return command;
}

Parsed<std::optional<std::uint8_t>> FuzzyDupCommandParser::parse_diff_pct(TokenStream& tokens) {
    if (!tokens.at(Kind::DiffPct)) {
        // Absence is a success with an empty optional; only a DIFFPCT with a bad number is an
        // error.
        return std::optional<std::uint8_t>{};
    }
    tokens.advance();
    auto value = TRY(bounded(tokens, 99, "DIFFPCT"));
    return std::optional<std::uint8_t>(static_cast<std::uint8_t>(value));
}

Parsed<std::optional<std::uint16_t>> FuzzyDupCommandParser::parse_result_size(TokenStream& tokens) {
    if (!tokens.at(Kind::ResultSize)) {
        return std::optional<std::uint16_t>{};
    }
    tokens.advance();
    auto value = TRY(bounded(tokens, 1000, "RESULTSIZE"));
    // The limit of 1000 is beyond eight bits, hence the wider type than for DIFFPCT.
    return std::optional<std::uint16_t>(static_cast<std::uint16_t>(value));
}

Parsed<std::optional<dsl::Expr>> FuzzyDupCommandParser::parse_if_only(TokenStream& tokens) {
    // Reads a condition alone, with no loop over the generic clauses, so the command has no WHILE,
    // FIRST or NEXT.
    return parse_if(tokens);
}

Parsed<std::string> FuzzyDupCommandParser::parse_to(TokenStream& tokens) {
    return parse_table_target(tokens);
}

} // namespace analytics::commands
