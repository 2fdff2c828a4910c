/*
 * Builds a ClusterCommand from the token stream: the keys first, then a loop that takes the
 * remaining clauses in whatever order they come. The three required numbers wait in optionals, so
 * that a missing one can be told from a written one, and are copied into the command after the
 * loop. Scope and output clauses go through the shared parse_clauses, which keeps its state in one
 * ParsedClauses for the whole command.
 */
#include "analytics/lang/commands/cluster/cluster_command_parser.hpp"

#include "base/text.hpp"

#include <cmath>
#include <limits>

namespace analytics::commands {
namespace {

using error::ParseError;
using token::Kind;

// KVALUE, ITERATIONS and INITIALIZATIONS: a positive whole number, stored as unsigned 64-bit.
Parsed<std::uint64_t> count(TokenStream& tokens, std::string_view word) {
    auto number = TRY(CommandParser::expect_number(tokens));
    const double value = number;
    // The upper bound lets 2^64 itself through because 18446744073709551615 has no exact double
    // and is read as 2^64. The finite test comes first to refuse NaN, which would pass the range
    // comparisons.
    if (!std::isfinite(value) || value <= 0 || value > 0x1p64 || value != std::floor(value)) {
        return std::unexpected(ParseError::message(text::format("{} needs a positive whole number", word)));
    }
    // Casting 2^64 to a 64-bit integer is undefined, so that one value becomes the maximum
    // instead.
    return value >= 0x1p64 ? std::numeric_limits<std::uint64_t>::max() : static_cast<std::uint64_t>(value);
}

Parsed<std::uint64_t> seed(TokenStream& tokens) {
    auto number = TRY(CommandParser::expect_number(tokens));
    const double value = number;
    // Above 2^53-1 neighbouring integers start to share a double: 9007199254740993 would be read
    // as 9007199254740992 and seed a different run than the one written. Zero is allowed here,
    // unlike in count.
    if (!std::isfinite(value) || value < 0 || value > 9007199254740991.0 || value != std::floor(value)) {
        return std::unexpected(ParseError::message("SEED must be an exact nonnegative integer up to 2^53-1"));
    }
    return static_cast<std::uint64_t>(value);
}

} // namespace

Parsed<std::vector<std::string>> ClusterCommandParser::names(TokenStream& tokens) {
    std::vector<std::string> out;
    // No separator is consumed between names, so a comma ends the list just as a keyword does.
    while (tokens.at(Kind::Text) || tokens.at(Kind::StringLiteral)) {
        auto name = TRY(expect_text(tokens));
        out.push_back(std::move(name));
    }
    if (out.empty()) {
        return std::unexpected(ParseError(error::Kind::ExpectedName));
    }
    return out;
}

Parsed<ClusterCommand> ClusterCommandParser::parse_command(TokenStream& tokens) {
    TRY(expect(tokens, token::Token(Kind::Cluster)));
    TRY(expect(tokens, token::Token(Kind::On)));
    ClusterCommand command;
    auto keys = TRY(names(tokens));
    command.keys = std::move(keys);

    std::optional<std::uint64_t> k;
    std::optional<std::uint64_t> iterations;
    std::optional<std::uint64_t> restarts;
    bool scaling = false;
    ParsedClauses clauses;
    while (!tokens.at_end()) {
        // Copied, because the branches still ask for its kind after advance() has moved the
        // cursor.
        const token::Token current = *tokens.current();
        if (current.is(Kind::KValue) || current.is(Kind::Iterations) || current.is(Kind::Initializations)) {
            tokens.advance();
            const char* word = current.is(Kind::KValue)       ? "KVALUE"
                               : current.is(Kind::Iterations) ? "ITERATIONS"
                                                              : "INITIALIZATIONS";
            auto value = TRY(count(tokens, word));
            // Binds to one of the three locals, so the assignment below fills the optional itself.
            // The number is read before the repeat test, so a second KVALUE with no number after
            // it reports the missing number first.
            auto& slot = current.is(Kind::KValue) ? k : current.is(Kind::Iterations) ? iterations : restarts;
            if (slot) {
                return std::unexpected(ParseError::message("Repeated clustering parameter"));
            }
            slot = value;
        } else if (current.is(Kind::Seed)) {
            // A repeated SEED, scaling word or OTHER ends the loop before anything is consumed,
            // whereas a repeated required number is an error.
            if (command.seed) {
                break;
            }
            tokens.advance();
            auto value = TRY(seed(tokens));
            command.seed = value;
        } else if (current.is(Kind::NoCenter) || current.is(Kind::NoScale)) {
            // One flag covers both words, so NOSCALE after NOCENTER also ends the command.
            // Comparing with the default mode is not needed.
            if (scaling) {
                break;
            }
            tokens.advance();
            command.scaling = current.is(Kind::NoCenter) ? ScalingMode::ScaleOnly : ScalingMode::Raw;
            scaling = true;
        } else if (current.is(Kind::Other)) {
            if (command.other) {
                break;
            }
            tokens.advance();
            if (tokens.at(Kind::All)) {
                tokens.advance();
                command.other = field_selection::All{};
            } else {
                auto other = TRY(names(tokens));
                command.other = field_selection::List{std::move(other)};
            }
        } else if (current.is(Kind::If) || current.is(Kind::While) || current.is(Kind::First) ||
                   current.is(Kind::Next) || current.is(Kind::To) || current.is(Kind::Open)) {
            TRY(parse_clauses(tokens, current, clauses));
        } else {
            break;
        }
    }
    // Runs after every way out of the loop, so an unknown token that comes too early shows up
    // here: CLUSTER ON x KVALUE 3 followed by such a token reports that ITERATIONS is required.
    // With several missing, the first in this list is named.
    for (const auto& [value, word] : {std::pair{k, "KVALUE"}, std::pair{iterations, "ITERATIONS"},
                                      std::pair{restarts, "INITIALIZATIONS"}}) {
        if (!value) {
            return std::unexpected(ParseError::message(std::string("CLUSTER requires ") + word));
        }
    }
    command.k = *k;
    command.iterations = *iterations;
    command.restarts = *restarts;
    command.scope = std::move(clauses.scope);
    command.output = std::move(clauses.output);
    return command;
}

} // namespace analytics::commands
