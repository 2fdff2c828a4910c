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
    if (auto keyword = expect(tokens, token::Token(Kind::Benford)); !keyword) {
        return forward_error(std::move(keyword));
    }
    if (tokens.at(Kind::On)) {
        tokens.advance();
    }
    auto field = expect_text(tokens);
    if (!field) {
        return forward_error(std::move(field));
    }

    BenfordCommand command;
    command.field = std::move(*field);
    bool header = false;
    bool footer = false;
    ParsedClauses clauses;
    while (const token::Token* current = tokens.current()) {
        if (current->is(Kind::Leading)) {
            tokens.advance();
            auto number = expect_number(tokens);
            if (!number) {
                return forward_error(std::move(number));
            }
            if (!(*number >= 1 && *number <= 6) || *number != std::trunc(*number)) {
                return std::unexpected(engine_error(tokens));
            }
            command.leading = static_cast<std::uint64_t>(*number);
        } else if (current->is(Kind::Bounds)) {
            if (command.bounds) {
                break;
            }
            command.bounds = true;
            tokens.advance();
        } else if (current->is(Kind::Header) || current->is(Kind::Footer)) {
            bool& given = current->is(Kind::Header) ? header : footer;
            if (given) {
                break;
            }
            given = true;
            tokens.advance();
            // The text belongs to printed reports, which this system does not make.
            if (auto text = expect_text(tokens); !text) {
                return forward_error(std::move(text));
            }
        } else if (is_shared_clause(*current)) {
            if (auto read = parse_clauses(tokens, *current, clauses); !read) {
                return forward_error(std::move(read));
            }
        } else {
            break;
        }
    }

    command.scope = std::move(clauses.scope);
    command.output = std::move(clauses.output);
    return command;
}

} // namespace analytics::commands
