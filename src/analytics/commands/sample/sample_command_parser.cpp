/*
 * Reads a SAMPLE command from the token stream in one pass: what to sample on, the method with its
 * numbers, extra options, scope, the output fields, and trailing clauses. Whether a field was
 * named decides between the two method grammars, and that choice also governs later options and
 * checks. Scope and output settings collect in one ParsedClauses that is filled before and after
 * the field list and moved into the command at the end. Optional parts that are missing leave the
 * cursor where it is, so a misplaced word is met by the next required part. The first error ends
 * parsing.
 */
#include "analytics/commands/sample/sample_command_parser.hpp"

#include <charconv>
#include <limits>
#include <system_error>

namespace analytics::commands {
namespace {

using error::ParseError;
using token::Kind;

// Names the keywords that may be handed to parse_clauses here. The output words are left out
// because parse_trailing_clauses reads them itself.
bool at_scope(const TokenStream &tokens) {
    return tokens.at(Kind::If) || tokens.at(Kind::While) || tokens.at(Kind::First) || tokens.at(Kind::Next);
}

// The number after an optional keyword, when that keyword is under the cursor.
Parsed<std::optional<double>> optional_number(TokenStream &tokens, Kind keyword) {
    // A missing keyword is a success with no value and moves nothing. Once the keyword is there,
    // the number is required.
    if (!tokens.at(keyword)) {
        return std::optional<double>();
    }
    tokens.advance();
    auto number = CommandParser::expect_number(tokens);
    if (!number) {
        return std::unexpected(std::move(number.error()));
    }
    return std::optional<double>(*number);
}

// The token stream keeps a number written after CUTOFF as its text (AGE reads dates there), so
// CUTOFF takes that text back as the number it spells.
Parsed<std::optional<double>> cutoff(TokenStream &tokens) {
    if (!tokens.at(Kind::CutOff)) {
        return std::optional<double>();
    }
    tokens.advance();
    if (tokens.at(Kind::StringLiteral)) {
        const std::string &text = tokens.current()->string();
        double value = 0;
        const auto [end, ec] =
            std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
        // from_chars would also take a minus sign, "inf" or "nan", so the characters are checked
        // separately. The end check then refuses partial matches such as "1.2.3". Text that fails,
        // like "2024-01-05", stays under the cursor for expect_number to judge.
        const bool digits = !text.empty() && text.find_first_not_of("0123456789.") == std::string::npos;
        // On overflow from_chars still moves end past the digits but leaves value untouched, so
        // this case has to be accepted here and given its result explicitly.
        if (digits && end == text.data() + text.size() &&
            (ec == std::errc() || ec == std::errc::result_out_of_range)) {
            tokens.advance();
            // Too many digits for a real: it stands for a number no amount reaches.
            return std::optional<double>(ec == std::errc() ? value : std::numeric_limits<double>::infinity());
        }
    }
    auto number = CommandParser::expect_number(tokens);
    if (!number) {
        return std::unexpected(std::move(number.error()));
    }
    return std::optional<double>(*number);
}

// Sampling by record. The options of a method have a fixed order, and a word out of order is not
// consumed here. The cell form needs a second keyword, Interval, before its number.
Parsed<SampleMethod> record_method(TokenStream &tokens) {
    if (tokens.at(Kind::Interval)) {
        tokens.advance();
        sample_method::Interval method;
        auto interval = CommandParser::expect_number(tokens);
        if (!interval) {
            return std::unexpected(std::move(interval.error()));
        }
        method.interval = *interval;
        auto start = optional_number(tokens, Kind::Fixed);
        if (!start) {
            return std::unexpected(std::move(start.error()));
        }
        // Stays empty when no Fixed start was given, which keeps "not given" distinct from a start
        // of 0.
        method.start = *start;
        return method;
    }
    if (tokens.at(Kind::Cell)) {
        tokens.advance();
        if (auto interval_word = CommandParser::expect(tokens, token::Token(Kind::Interval));
            !interval_word) {
            return std::unexpected(std::move(interval_word.error()));
        }
        sample_method::Cell method;
        auto interval = CommandParser::expect_number(tokens);
        if (!interval) {
            return std::unexpected(std::move(interval.error()));
        }
        method.interval = *interval;
        auto seed = optional_number(tokens, Kind::Random);
        if (!seed) {
            return std::unexpected(std::move(seed.error()));
        }
        method.seed = *seed;
        return method;
    }
    if (tokens.at(Kind::NumberKw)) {
        tokens.advance();
        sample_method::Number method;
        auto size = CommandParser::expect_number(tokens);
        if (!size) {
            return std::unexpected(std::move(size.error()));
        }
        method.size = *size;
        auto seed = optional_number(tokens, Kind::Random);
        if (!seed) {
            return std::unexpected(std::move(seed.error()));
        }
        method.seed = *seed;
        // Order directly follows the seed here. With a sampled field, parse_command reads it
        // later, after the replacement and subsample options.
        if (tokens.at(Kind::Order)) {
            tokens.advance();
            method.order = true;
        }
        return method;
    }
    // A method is required; there is no default to fall back on.
    return std::unexpected(ParseError(error::Kind::UnexpectedToken));
}

// Sampling by the amounts of a field. It differs from record_method in the cutoff for intervals
// and cells and in the population for a fixed size. These come before the seed: with Random
// written ahead of CutOff, the cutoff stays unread and parse_field_spec fails on it.
Parsed<SampleMethod> monetary_method(TokenStream &tokens) {
    if (tokens.at(Kind::Interval)) {
        tokens.advance();
        sample_method::Interval method;
        auto interval = CommandParser::expect_number(tokens);
        if (!interval) {
            return std::unexpected(std::move(interval.error()));
        }
        method.interval = *interval;
        auto start = optional_number(tokens, Kind::Fixed);
        if (!start) {
            return std::unexpected(std::move(start.error()));
        }
        method.start = *start;
        // Uses cutoff and not optional_number, since the number may arrive as a string token.
        auto cutoff_value = cutoff(tokens);
        if (!cutoff_value) {
            return std::unexpected(std::move(cutoff_value.error()));
        }
        method.cutoff = *cutoff_value;
        return method;
    }
    if (tokens.at(Kind::Cell)) {
        tokens.advance();
        if (auto interval_word = CommandParser::expect(tokens, token::Token(Kind::Interval));
            !interval_word) {
            return std::unexpected(std::move(interval_word.error()));
        }
        sample_method::Cell method;
        auto interval = CommandParser::expect_number(tokens);
        if (!interval) {
            return std::unexpected(std::move(interval.error()));
        }
        method.interval = *interval;
        auto cutoff_value = cutoff(tokens);
        if (!cutoff_value) {
            return std::unexpected(std::move(cutoff_value.error()));
        }
        method.cutoff = *cutoff_value;
        auto seed = optional_number(tokens, Kind::Random);
        if (!seed) {
            return std::unexpected(std::move(seed.error()));
        }
        method.seed = *seed;
        return method;
    }
    if (tokens.at(Kind::NumberKw)) {
        tokens.advance();
        sample_method::Number method;
        auto size = CommandParser::expect_number(tokens);
        if (!size) {
            return std::unexpected(std::move(size.error()));
        }
        method.size = *size;
        // Must be tried before the seed, as the two are accepted in this order only.
        auto population = optional_number(tokens, Kind::Population);
        if (!population) {
            return std::unexpected(std::move(population.error()));
        }
        method.population = *population;
        auto seed = optional_number(tokens, Kind::Random);
        if (!seed) {
            return std::unexpected(std::move(seed.error()));
        }
        method.seed = *seed;
        return method;
    }
    return std::unexpected(ParseError(error::Kind::UnexpectedToken));
}

} // namespace

// Adds to clauses without clearing it, so it can run both before and after the field list. The
// loop ends only because parse_clauses either moves past the keyword or fails.
Parsed<void> SampleCommandParser::try_consume_scope(TokenStream &tokens, ParsedClauses &clauses) {
    while (at_scope(tokens)) {
        // Copied, so the token passed along does not depend on the stream that is being advanced.
        const token::Token current = *tokens.current();
        if (auto read = parse_clauses(tokens, current, clauses); !read) {
            return std::unexpected(std::move(read.error()));
        }
    }
    return {};
}

// The result has two layers: an error means neither form was found, while a success without a list
// means the whole record. A list that is returned has at least one name.
Parsed<std::optional<std::vector<std::string>>> SampleCommandParser::parse_field_spec(TokenStream &tokens) {
    if (tokens.at(Kind::Record)) {
        tokens.advance();
        return std::optional<std::vector<std::string>>();
    }
    if (!tokens.at(Kind::Fields)) {
        return std::unexpected(ParseError(error::Kind::UnexpectedToken));
    }
    tokens.advance();
    std::vector<std::string> names;
    // Names run on until the first token that is not plain text, so any keyword closes the list.
    while (tokens.at(Kind::Text)) {
        names.push_back(tokens.current()->string());
        tokens.advance();
    }
    if (names.empty()) {
        return std::unexpected(ParseError(error::Kind::ExpectedName));
    }
    return std::optional<std::vector<std::string>>(std::move(names));
}

// Accepts the clauses in any order by making passes until one consumes nothing. For OPEN TO x
// APPEND, the first pass takes OPEN, the second takes TO x and APPEND, and the third finds nothing
// and returns.
Parsed<void> SampleCommandParser::parse_trailing_clauses(TokenStream &tokens, ParsedClauses &clauses) {
    for (;;) {
        // Comparing positions is what ends the loop, so each branch that accepts a word has to
        // advance.
        const std::size_t pass_start = tokens.position();
        if (auto scope = try_consume_scope(tokens, clauses); !scope) {
            return scope;
        }
        if (tokens.at(Kind::To)) {
            tokens.advance();
            // The table name may be a plain word or a quoted string, but it can't be missing. A
            // second TO replaces the first.
            if (!tokens.at(Kind::Text) && !tokens.at(Kind::StringLiteral)) {
                return std::unexpected(ParseError(error::Kind::UnexpectedToken));
            }
            clauses.output.to = destination::Table{tokens.current()->string()};
            tokens.advance();
        }
        if (tokens.at(Kind::Local)) {
            tokens.advance();
            clauses.output.local = true;
        }
        if (tokens.at(Kind::Open)) {
            tokens.advance();
            clauses.output.open = true;
            if (tokens.at(Kind::Append)) {
                tokens.advance();
                clauses.output.append = true;
            }
        } else if (tokens.at(Kind::Append)) {
            tokens.advance();
            clauses.output.append = true;
            if (tokens.at(Kind::Open)) {
                tokens.advance();
                clauses.output.open = true;
            }
        }
        if (tokens.position() == pass_start) {
            return {};
        }
    }
}

// Besides the grammar, this checks combinations that no single part can judge alone. Tokens left
// after the command are not examined here.
Parsed<SampleCommand> SampleCommandParser::parse_command(TokenStream &tokens) {
    if (!tokens.at(Kind::Sample)) {
        return std::unexpected(ParseError(error::Kind::ExpectedCommand));
    }
    tokens.advance();
    if (auto on = expect(tokens, token::Token(Kind::On)); !on) {
        return std::unexpected(std::move(on.error()));
    }

    SampleCommand command;
    // An absent field stands for sampling by record; the flag derived from it below steers the
    // remaining steps.
    if (tokens.at(Kind::Record)) {
        tokens.advance();
    } else if (tokens.at(Kind::Text)) {
        command.field = tokens.current()->string();
        tokens.advance();
    } else {
        return std::unexpected(ParseError(error::Kind::UnexpectedToken));
    }
    const bool monetary = command.field.has_value();

    auto method = monetary ? monetary_method(tokens) : record_method(tokens);
    if (!method) {
        return std::unexpected(std::move(method.error()));
    }
    command.method = std::move(*method);

    if (monetary) {
        // Takes the two options in either order, once each. A repeated one ends the loop and stays
        // under the cursor, where parse_field_spec refuses it.
        for (;;) {
            if (tokens.at(Kind::NoReplacement) && !command.no_replacement) {
                command.no_replacement = true;
            } else if (tokens.at(Kind::SubSample) && !command.subsample) {
                command.subsample = true;
            } else {
                break;
            }
            tokens.advance();
        }
        // Order belongs to the fixed-size method only. After an interval or cell method it is left
        // unread, and the field list then fails on it.
        if (auto *number = std::get_if<sample_method::Number>(&command.method);
            number && tokens.at(Kind::Order)) {
            tokens.advance();
            number->order = true;
        }
    }

    ParsedClauses clauses;
    // Scope may stand on either side of the field list; parse_trailing_clauses picks up the second
    // place with the same clauses.
    if (auto scope = try_consume_scope(tokens, clauses); !scope) {
        return std::unexpected(std::move(scope.error()));
    }
    auto fields = parse_field_spec(tokens);
    if (!fields) {
        return std::unexpected(std::move(fields.error()));
    }
    command.fields = std::move(*fields);
    if (auto trailing = parse_trailing_clauses(tokens, clauses); !trailing) {
        return std::unexpected(std::move(trailing.error()));
    }

    // Read last, after all trailing clauses. The interval method refuses it, as it takes no random
    // seed either.
    if (tokens.at(Kind::MersenneTwister)) {
        if (std::holds_alternative<sample_method::Interval>(command.method)) {
            return std::unexpected(ParseError(error::Kind::UnexpectedToken));
        }
        tokens.advance();
        std::visit(
            [](auto &m) {
                // The visitor is compiled for each alternative, so the interval type has to be
                // excluded at compile time even though it was refused above.
                if constexpr (!std::is_same_v<std::remove_cvref_t<decltype(m)>, sample_method::Interval>) {
                    m.twister = true;
                }
            },
            command.method);
    }

    // These checks wait until the field list is known, because subsample and order are refused
    // only when a sampled field is combined with whole-record output. Sampling by record may use
    // order with either output.
    if (monetary && !command.fields) {
        if (command.subsample) {
            return std::unexpected(ParseError(error::Kind::InvalidSubSample));
        }
        if (const auto *number = std::get_if<sample_method::Number>(&command.method);
            number && number->order) {
            return std::unexpected(ParseError(error::Kind::InvalidOrder));
        }
    }

    command.scope = std::move(clauses.scope);
    command.output = std::move(clauses.output);
    return command;
}

} // namespace analytics::commands
