#include "analytics/lang/commands/cross_tab/cross_tab_command_parser.hpp"

#include <array>

#include "analytics/lang/commands/analysis_syntax.hpp"

namespace analytics::commands {
namespace {

using token::Kind;

constexpr std::array<Kind, 10> admitted_clauses = {Kind::Count, Kind::SubTotal, Kind::Open, Kind::If,
                                                   Kind::While, Kind::First,    Kind::Next, Kind::To,
                                                   Kind::Local, Kind::Append};

} // namespace

Parsed<CrossTabCommand> CrossTabCommandParser::parse_command(TokenStream& tokens) {
    if (auto keyword = expect(tokens, token::Token(Kind::CrossTab)); !keyword) {
        return forward_error(std::move(keyword));
    }
    if (tokens.at(Kind::On)) {
        tokens.advance();
    }
    auto rows = analysis_support::names(tokens);
    if (!rows) {
        return forward_error(std::move(rows));
    }
    if (auto columns = expect(tokens, token::Token(Kind::Columns)); !columns) {
        return forward_error(std::move(columns));
    }
    auto column = tokens.expression_name();
    if (!column) {
        return forward_error(std::move(column));
    }

    ParsedClauses clauses;
    if (auto read = parse_clause_run(tokens, clauses, admitted_clauses); !read) {
        return forward_error(std::move(read));
    }

    CrossTabCommand command;
    command.rows = std::move(*rows);
    command.column = std::move(*column);
    command.count = clauses.count;
    command.subtotal = std::move(clauses.subtotal);
    command.scope = std::move(clauses.scope);
    command.output = std::move(clauses.output);
    return command;
}

} // namespace analytics::commands
