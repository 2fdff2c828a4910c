/*
 * Parses a BENFORD command: an optional ON, the field, then a loop over clauses in any order.
 * LEADING, BOUNDS, HEADER and FOOTER are handled here, while the scope and output clauses go to
 * the shared parser and are moved into the command at the end. A break leaves the current token
 * unread for whoever called.
 */
#include "analytics/lang/commands/benford/benford_command_parser.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace analytics::commands {
namespace {

using token::Kind;

// The clauses BENFORD hands to the shared clause parser; the other shared clauses end it.
constexpr std::array<Kind, 8> shared_clauses = {Kind::Open, Kind::If, Kind::While, Kind::First,
                                                Kind::Next, Kind::To, Kind::Local, Kind::Append};

// Acts as a filter before the shared parser, so a clause that parser knows but BENFORD does not
// take ends the command instead of being absorbed.
bool is_shared_clause(const token::Token& tok) {
    return std::find(shared_clauses.begin(), shared_clauses.end(), tok.kind()) != shared_clauses.end();
}

} // namespace

error::ParseError BenfordCommandParser::engine_error(const TokenStream& tokens) {
    const token::Token* current = tokens.current();
    return error::ParseError::unexpected(current ? "Some(" + current->debug() + ")" : "None",
                                         "BENFORD: LEADING must be a whole number from 1 to 6",
                                         tokens.position());
}

Parsed<BenfordCommand> BenfordCommandParser::parse_command(TokenStream& tokens) {
    TRY(expect(tokens, token::Token(Kind::Benford)));
    if (tokens.at(Kind::On)) {
        tokens.advance();
    }
    auto field = TRY(expect_text(tokens));

    BenfordCommand command;
    command.field = std::move(field);
    bool header = false;
    bool footer = false;
    ParsedClauses clauses;
    while (const token::Token* current = tokens.current()) {
        if (current->is(Kind::Leading)) {
            tokens.advance();
            auto number = TRY(expect_number(tokens));
            // The range is tested before the cast to an unsigned integer, and the negated form
            // also rejects NaN. 2.5 is in range but differs from its truncation 2, so it is
            // refused; 6 passes. A repeated LEADING overwrites the earlier value.
            if (!(number >= 1 && number <= 6) || number != std::trunc(number)) {
                return std::unexpected(engine_error(tokens));
            }
            command.leading = static_cast<std::uint64_t>(number);
        } else if (current->is(Kind::Bounds)) {
            if (command.bounds) {
                break;
            }
            command.bounds = true;
            tokens.advance();
        } else if (current->is(Kind::Header) || current->is(Kind::Footer)) {
            // The reference picks the flag to test and set, so one HEADER and one FOOTER may both
            // appear.
            bool& given = current->is(Kind::Header) ? header : footer;
            if (given) {
                break;
            }
            given = true;
            tokens.advance();
            // The text belongs to printed reports, which this system does not make.
            TRY(expect_text(tokens));
        } else if (is_shared_clause(*current)) {
            TRY(parse_clauses(tokens, *current, clauses));
        } else {
            break;
        }
    }

    command.scope = std::move(clauses.scope);
    command.output = std::move(clauses.output);
    return command;
}

} // namespace analytics::commands
