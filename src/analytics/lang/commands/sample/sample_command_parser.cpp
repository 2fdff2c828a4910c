/*
 * Reads SAMPLE in a fixed order, where the choice after ON steers the rest: RECORD leaves the
 * command's field empty, a field name makes the sampling monetary, and the monetary options are
 * read only then. The method helper returns one of the three method structs, after which come the
 * monetary flags, the scope, the field list and the trailing clauses. A single ParsedClauses
 * collects the clauses on both sides of the field list. Conflicts between the flags and the field
 * list are tested once both are known.
 */
#include "analytics/lang/commands/sample/sample_command_parser.hpp"

#include <charconv>
#include <limits>
#include <system_error>

namespace analytics::commands {
namespace {

using error::ParseError;
using token::Kind;

bool at_scope(const TokenStream& tokens) {
    return tokens.at(Kind::If) || tokens.at(Kind::While) || tokens.at(Kind::First) || tokens.at(Kind::Next);
}

// The number after `keyword` into `into`, when that keyword is under the cursor.
Parsed<void> option(TokenStream& tokens, Kind keyword, std::optional<double>& into) {
    // A missing keyword is a success that leaves `into` empty. Once the keyword is taken, a number
    // must follow.
    if (!tokens.at(keyword)) {
        return {};
    }
    tokens.advance();
    auto number = TRY(CommandParser::expect_number(tokens));
    into = number;
    return {};
}

// The token stream keeps a number written after CUTOFF as its text (AGE reads dates there), so
// CUTOFF takes that text back as the number it spells.
Parsed<void> cutoff(TokenStream& tokens, std::optional<double>& into) {
    if (!tokens.at(Kind::CutOff)) {
        return {};
    }
    tokens.advance();
    if (tokens.at(Kind::StringLiteral)) {
        const std::string& text = tokens.current()->string();
        double value = 0;
        // The fixed format takes no exponent. The returned end pointer shows how much was read, so
        // "1.2.3" is turned down below because reading stops at the second point.
        const auto [end, ec] =
            std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
        // from_chars would also accept a minus sign, "inf" and "nan". This test keeps them out, so
        // just digits and points get through.
        const bool digits = !text.empty() && text.find_first_not_of("0123456789.") == std::string::npos;
        if (digits && end == text.data() + text.size() &&
            (ec == std::errc() || ec == std::errc::result_out_of_range)) {
            tokens.advance();
            // Too many digits for a real: it stands for a number no amount reaches.
            into = ec == std::errc() ? value : std::numeric_limits<double>::infinity();
            return {};
        }
    }
    // Text that does not spell a number has not been consumed, so expect_number judges that same
    // token.
    auto number = TRY(CommandParser::expect_number(tokens));
    into = number;
    return {};
}

// INTERVAL n [FIXED s], CELL INTERVAL n [RANDOM r] or NUMBER n [RANDOM r] [ORDER]. Sampling
// monetary units also reads CUTOFF c after INTERVAL's start and CELL's interval, and POPULATION p
// before NUMBER's seed; its ORDER comes after the monetary flags and is read there.
Parsed<SampleMethod> method(TokenStream& tokens, bool monetary) {
    // The keyword is noted before the cursor moves past it, because the size is read in one place
    // for all three methods.
    const bool interval = tokens.at(Kind::Interval);
    const bool cell = tokens.at(Kind::Cell);
    if (!interval && !cell && !tokens.at(Kind::NumberKw)) {
        return std::unexpected(ParseError::expecting(
            "VALUE", "INTERVAL, CELL INTERVAL or NUMBER and a number", tokens.position()));
    }
    tokens.advance();
    if (cell) {
        TRY(CommandParser::expect(tokens, token::Token(Kind::Interval)));
    }
    auto size = TRY(CommandParser::expect_number(tokens));
    if (interval) {
        sample_method::Interval chosen{size};
        TRY(option(tokens, Kind::Fixed, chosen.start));
        // When records are sampled, a CUTOFF stays under the cursor, and parse_field_spec then
        // refuses it because it expects RECORD or FIELDS there.
        TRY(monetary ? cutoff(tokens, chosen.cutoff) : Parsed<void>());
        return chosen;
    }
    if (cell) {
        sample_method::Cell chosen{size};
        TRY(monetary ? cutoff(tokens, chosen.cutoff) : Parsed<void>());
        TRY(option(tokens, Kind::Random, chosen.seed));
        return chosen;
    }
    sample_method::Number chosen{size};
    // POPULATION has to be tried before RANDOM, as that is the order it is written in: NUMBER 50
    // POPULATION 9000 RANDOM 7 gives size 50, population 9000 and seed 7.
    TRY(monetary ? option(tokens, Kind::Population, chosen.population) : Parsed<void>());
    TRY(option(tokens, Kind::Random, chosen.seed));
    if (!monetary && tokens.at(Kind::Order)) {
        tokens.advance();
        chosen.order = true;
    }
    return chosen;
}

} // namespace

// Called before the field list and again after it with the same `clauses`, so parse_clauses can
// see what was read earlier. The loop relies on parse_clauses moving the cursor.
Parsed<void> SampleCommandParser::try_consume_scope(TokenStream& tokens, ParsedClauses& clauses) {
    while (at_scope(tokens)) {
        const token::Token current = *tokens.current();
        TRY(parse_clauses(tokens, current, clauses));
    }
    return {};
}

// The result has two levels: an error means that neither word was found, while a success holding
// an empty optional means RECORD, that is, every column.
Parsed<std::optional<std::vector<std::string>>> SampleCommandParser::parse_field_spec(TokenStream& tokens) {
    if (tokens.at(Kind::Record)) {
        tokens.advance();
        return std::optional<std::vector<std::string>>();
    }
    if (!tokens.at(Kind::Fields)) {
        return std::unexpected(
            ParseError::expecting("VALUE", "RECORD or FIELDS and the field names", tokens.position()));
    }
    tokens.advance();
    auto names = TRY(expect_words(tokens));
    return std::optional<std::vector<std::string>>(std::move(names));
}

// Passes repeat until one takes nothing, which lets the clauses come in any order. For OPEN TO Out
// LOCAL the first pass takes OPEN, the second takes TO Out and LOCAL, and the third finds the
// cursor unmoved and returns. A later TO replaces an earlier one.
Parsed<void> SampleCommandParser::parse_trailing_clauses(TokenStream& tokens, ParsedClauses& clauses) {
    for (;;) {
        const std::size_t pass_start = tokens.position();
        TRY(try_consume_scope(tokens, clauses));
        if (tokens.at(Kind::To)) {
            auto name = TRY(parse_table_target(tokens));
            clauses.output.to = destination::Table{std::move(name)};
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

Parsed<SampleCommand> SampleCommandParser::parse_command(TokenStream& tokens) {
    if (!tokens.at(Kind::Sample)) {
        return std::unexpected(ParseError(error::Kind::ExpectedCommand));
    }
    tokens.advance();
    TRY(expect(tokens, token::Token(Kind::On)));

    SampleCommand command;
    if (tokens.at(Kind::Record)) {
        tokens.advance();
    } else if (tokens.at(Kind::Text)) {
        command.field = tokens.current()->string();
        tokens.advance();
    } else {
        return std::unexpected(ParseError::expecting("VALUE", "RECORD or a field", tokens.position()));
    }
    const bool monetary = command.field.has_value();

    auto chosen = TRY(method(tokens, monetary));
    command.method = std::move(chosen);

    if (monetary) {
        // Takes the two flags in either order, once each. A repeated flag ends the loop unread and
        // is then refused by parse_field_spec.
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
        // For the other two methods ORDER is left under the cursor, where parse_field_spec refuses
        // it.
        if (auto* number = std::get_if<sample_method::Number>(&command.method);
            number && tokens.at(Kind::Order)) {
            tokens.advance();
            number->order = true;
        }
    }

    ParsedClauses clauses;
    TRY(try_consume_scope(tokens, clauses));
    auto fields = TRY(parse_field_spec(tokens));
    command.fields = std::move(fields);
    TRY(parse_trailing_clauses(tokens, clauses));

    if (tokens.at(Kind::MersenneTwister)) {
        if (std::holds_alternative<sample_method::Interval>(command.method)) {
            return std::unexpected(ParseError(error::Kind::UnexpectedToken));
        }
        tokens.advance();
        std::visit(
            [](auto& m) {
                // The visitor is compiled for all three methods, and Interval has no `twister`
                // member, so the assignment must be discarded at compile time for it. The test
                // above has already turned Interval away at run time.
                if constexpr (!std::is_same_v<std::remove_cvref_t<decltype(m)>, sample_method::Interval>) {
                    m.twister = true;
                }
            },
            command.method);
    }

    // In monetary sampling SUBSAMPLE and ORDER need FIELDS. SAMPLE ON Amount NUMBER 20 ORDER
    // RECORD therefore ends in InvalidOrder, while the same command with FIELDS and names passes.
    // When both flags are set, SUBSAMPLE is reported first.
    if (monetary && !command.fields) {
        if (command.subsample) {
            return std::unexpected(ParseError(error::Kind::InvalidSubSample));
        }
        if (const auto* number = std::get_if<sample_method::Number>(&command.method);
            number && number->order) {
            return std::unexpected(ParseError(error::Kind::InvalidOrder));
        }
    }

    command.scope = std::move(clauses.scope);
    command.output = std::move(clauses.output);
    return command;
}

} // namespace analytics::commands
