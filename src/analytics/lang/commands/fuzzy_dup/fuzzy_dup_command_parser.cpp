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
    auto number = CommandParser::expect_number(tokens);
    if (!number) {
        return forward_error(std::move(number));
    }
    const std::int64_t value = whole(*number);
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
    if (auto on = expect(tokens, token::Token(Kind::On)); !on) {
        return forward_error(std::move(on));
    }
    FuzzyDupCommand command;
    auto field = expect_text(tokens);
    if (!field) {
        return forward_error(std::move(field));
    }
    command.field = std::move(*field);
    if (tokens.at(Kind::Other)) {
        tokens.advance();
        auto other = expect_words(tokens);
        if (!other) {
            return forward_error(std::move(other));
        }
        command.other = std::move(*other);
    }
    if (auto keyword = expect(tokens, token::Token(Kind::LevDistance)); !keyword) {
        return forward_error(std::move(keyword));
    }
    auto distance = bounded(tokens, 10, "LEVDISTANCE");
    if (!distance) {
        return forward_error(std::move(distance));
    }
    command.lev_distance = static_cast<std::uint8_t>(*distance);
    auto diff_pct = parse_diff_pct(tokens);
    if (!diff_pct) {
        return forward_error(std::move(diff_pct));
    }
    command.diff_pct = *diff_pct;
    auto result_size = parse_result_size(tokens);
    if (!result_size) {
        return forward_error(std::move(result_size));
    }
    command.result_size = *result_size;
    if (tokens.at(Kind::Exact)) {
        tokens.advance();
        command.exact = true;
    }
    auto condition = parse_if_only(tokens);
    if (!condition) {
        return forward_error(std::move(condition));
    }
    command.if_condition = std::move(*condition);
    auto to = parse_to(tokens);
    if (!to) {
        return forward_error(std::move(to));
    }
    command.to = std::move(*to);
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
        return std::optional<std::uint8_t>{};
    }
    tokens.advance();
    auto value = bounded(tokens, 99, "DIFFPCT");
    if (!value) {
        return forward_error(std::move(value));
    }
    return std::optional<std::uint8_t>(static_cast<std::uint8_t>(*value));
}

Parsed<std::optional<std::uint16_t>> FuzzyDupCommandParser::parse_result_size(TokenStream& tokens) {
    if (!tokens.at(Kind::ResultSize)) {
        return std::optional<std::uint16_t>{};
    }
    tokens.advance();
    auto value = bounded(tokens, 1000, "RESULTSIZE");
    if (!value) {
        return forward_error(std::move(value));
    }
    return std::optional<std::uint16_t>(static_cast<std::uint16_t>(*value));
}

Parsed<std::optional<dsl::Expr>> FuzzyDupCommandParser::parse_if_only(TokenStream& tokens) {
    return parse_if(tokens);
}

Parsed<std::string> FuzzyDupCommandParser::parse_to(TokenStream& tokens) {
    return parse_table_target(tokens);
}

} // namespace analytics::commands
