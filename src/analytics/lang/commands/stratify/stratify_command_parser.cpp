/*
 * Builds a StratifyCommand from a token stream. The subject and the shared clauses are read by the
 * CLASSIFY parser, while the bounds, INTERVALS and FREE are read here. Since the clauses come in
 * any order, the rule that ties the bounds to FREE is checked only after the loop, and the
 * ParsedClauses record is then moved into the command.
 */
#include "analytics/lang/commands/stratify/stratify_command_parser.hpp"

#include "analytics/lang/commands/classify/classify_command_parser.hpp"

namespace analytics::commands {
namespace {

using error::ParseError;
using token::Kind;

// Compared with the 64-bit count before the cast to uint32_t, so the cast cannot cut off high
// bits.
constexpr std::uint64_t max_intervals = 100000;

// There is no command kind for a minus sign. It comes through as an ExpressionPart, so the
// expression token inside has to be examined.
bool at_minus(const TokenStream& tokens) {
    return tokens.at(Kind::ExpressionPart) && tokens.current()->expression().kind == dsl::token::Kind::Minus;
}

// A number with an optional minus sign before it.
Parsed<double> signed_number(TokenStream& tokens) {
    // The sign and the digits are separate tokens: -5 arrives as a minus and Number(5.0), and
    // gives -5.0.
    const bool negative = at_minus(tokens);
    if (negative) {
        tokens.advance();
    }
    auto number = TRY(CommandParser::expect_number(tokens));
    return negative ? -number : number;
}

// The boundaries after FREE: interval lists, numbers, minus signs and commas, up to the first other
// token.
Parsed<std::vector<double>> free_boundaries(TokenStream& tokens) {
    std::vector<double> boundaries;
    while (!tokens.at_end()) {
        // The token stream merges two or more whole numbers after FREE into one token. FREE 0, 10,
        // 20.5 thus arrives as IntervalList([0, 10]), a comma and Number(20.5), and gives 0, 10,
        // 20.5. A list that starts with a minus sign arrives as single numbers.
        if (tokens.at(Kind::IntervalList)) {
            for (std::int64_t value : tokens.current()->intervals()) {
                boundaries.push_back(static_cast<double>(value));
            }
            tokens.advance();
        } else if (tokens.at(Kind::Number) || at_minus(tokens)) {
            auto number = TRY(signed_number(tokens));
            boundaries.push_back(number);
        } else if (tokens.at(Kind::Comma)) {
            // A comma commits to a number after it, so a trailing comma is an error and not the
            // end of the list.
            tokens.advance();
            auto number = TRY(signed_number(tokens));
            boundaries.push_back(number);
        } else {
            break;
        }
    }
    if (boundaries.empty()) {
        return std::unexpected(ParseError::message("FREE requires boundaries"));
    }
    return boundaries;
}

} // namespace

Parsed<StratifyCommand> StratifyCommandParser::parse_command(TokenStream& tokens) {
    auto subject = TRY(ClassifyCommandParser::parse_subject(tokens, Kind::Stratify));

    StratifyCommand command;
    command.subject = std::move(subject);
    ParsedClauses clauses;
    while (!tokens.at_end()) {
        if (tokens.at(Kind::Minimum) || tokens.at(Kind::Maximum)) {
            auto& bound = tokens.at(Kind::Minimum) ? command.minimum : command.maximum;
            if (bound) {
                // A second bound of the same name stays unread for the caller.
                break;
            }
            tokens.advance();
            auto number = TRY(signed_number(tokens));
            bound = number;
        } else if (tokens.at(Kind::Intervals)) {
            tokens.advance();
            auto count = TRY(record_limit(tokens));
            if (count > max_intervals) {
                return std::unexpected(ParseError::message("INTERVALS cannot exceed 100000"));
            }
            // FREE boundaries win over a count written before or after them.
            if (!std::holds_alternative<interval_spec::Free>(command.intervals)) {
                command.intervals = interval_spec::Count{static_cast<std::uint32_t>(count)};
            }
        } else if (tokens.at(Kind::Free)) {
            tokens.advance();
            auto boundaries = TRY(free_boundaries(tokens));
            command.intervals = interval_spec::Free{std::move(boundaries)};
        } else {
            // A false result means that the token is no shared clause either, which ends the
            // command.
            auto read = TRY(ClassifyCommandParser::parse_clause(tokens, clauses));
            if (!read) {
                break;
            }
        }
    }
    const bool free = std::holds_alternative<interval_spec::Free>(command.intervals);
    // This tests whether a bound was written, not its value, so MINIMUM 0 counts. INTERVALS alone
    // does not lift the need for both bounds.
    if (!free && (!command.minimum || !command.maximum)) {
        return std::unexpected(
            ParseError::message("STRATIFY requires MINIMUM and MAXIMUM unless FREE is used"));
    }

    command.scope = std::move(clauses.scope);
    command.output = std::move(clauses.output);
    command.key = std::move(clauses.key);
    command.subtotal = std::move(clauses.subtotal);
    command.suppress = clauses.suppress;
    command.statistics = clauses.statistics;
    return command;
}

} // namespace analytics::commands
