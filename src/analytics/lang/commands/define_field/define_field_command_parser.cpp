/*
 * Reads a DEFINE FIELD statement into a name, a list of conditional values, an optional default
 * and an output. The parts are taken strictly in sequence, and the value loop depends on
 * ends_values to know when the next token can no longer begin a value. Tokens left after the
 * closing clauses are the caller's concern.
 */
#include "analytics/lang/commands/define_field/define_field_command_parser.hpp"

#include <algorithm>
#include <array>

namespace analytics::commands {
namespace {

using error::ParseError;
using token::Kind;

// The command words and the closing clauses that end the values of a computed field.
constexpr std::array value_terminators = {
    Kind::Cluster,   Kind::Total,     Kind::Statistics, Kind::Duplicates, Kind::Gaps,     Kind::FuzzyDup,
    Kind::Benford,   Kind::Transpose, Kind::Pivot,      Kind::Clean,      Kind::FirstUse, Kind::Locate,
    Kind::Compute,   Kind::Schedule,  Kind::Calculate,  Kind::Define,     Kind::Display,  Kind::Merge,
    Kind::Summarize, Kind::FuzzyJoin, Kind::Classify,   Kind::Stratify,   Kind::Extract,  Kind::Age,
    Kind::Sort,      Kind::Join,      Kind::Isolate,    Kind::Sequence,   Kind::CrossTab, Kind::Verify,
    Kind::Sample,    Kind::Count,     Kind::To,         Kind::Open,       Kind::Append};

// The end of the input counts as an end too, and testing it first keeps the null pointer from
// being read.
bool ends_values(const TokenStream& tokens) {
    const token::Token* current = tokens.current();
    return current == nullptr || std::find(value_terminators.begin(), value_terminators.end(),
                                           current->kind()) != value_terminators.end();
}

} // namespace

Parsed<DefineFieldCommand> DefineFieldCommandParser::parse_command(TokenStream& tokens) {
    if (!tokens.at(Kind::Define)) {
        return std::unexpected(ParseError(error::Kind::ExpectedCommand));
    }
    tokens.advance();
    TRY(expect(tokens, token::Token(Kind::Field)));
    DefineFieldCommand command;
    const token::Token* name = tokens.current();
    if (name == nullptr || name->is(Kind::Number) || name->is(Kind::Comma) || name->is(Kind::Computed) ||
        name->is(Kind::ExpressionPart)) {
        return std::unexpected(ParseError(error::Kind::ExpectedName));
    }
    // A keyword may serve as the name. In DEFINE FIELD Total COMPUTED the token is of kind Total,
    // so its spelling is taken from the source text.
    command.name = name->is(Kind::Text) || name->is(Kind::StringLiteral)
                       ? name->string()
                       : std::string(tokens.source_text(tokens.position(), tokens.position() + 1));
    tokens.advance();
    TRY(expect(tokens, token::Token(Kind::Computed)));
    // For the values 1 IF a 2 IF b 3, the loop stores (1, a) and (2, b), then finds no IF after 3,
    // makes it the default and stops. If the values run out after a condition, the default stays
    // absent.
    while (!ends_values(tokens)) {
        auto value = TRY(tokens.parse_ast());
        if (!tokens.at(Kind::If)) {
            command.fallback = std::move(value);
            break;
        }
        tokens.advance();
        auto condition = TRY(tokens.parse_ast());
        command.values.push_back({std::move(value), std::move(condition)});
    }
    if (command.values.empty() && !command.fallback) {
        return std::unexpected(ParseError(error::Kind::ExpectedValue));
    }
    // TO is tried before OPEN and neither is tried again, so in OPEN TO x the TO is left unread.
    auto to = TRY(parse_to(tokens));
    command.output.to = std::move(to);
    if (tokens.at(Kind::Open)) {
        tokens.advance();
        command.output.open = true;
    }
    return command;
}

} // namespace analytics::commands
