/*
 * Reads a CROSSTAB statement in fixed order up to the column field, then hands the rest to the
 * shared clause reader and copies the results it needs into a CrossTabCommand.
 */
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
    TRY(expect(tokens, token::Token(Kind::CrossTab)));
    if (tokens.at(Kind::On)) {
        tokens.advance();
    }
    auto rows = TRY(analysis_support::names(tokens));
    TRY(expect(tokens, token::Token(Kind::Columns)));
    auto column = TRY(tokens.expression_name());

    ParsedClauses clauses;
    // COUNT is both a clause here and a command word elsewhere. Since it is admitted, a COUNT met
    // during this run sets the flag instead of starting a new statement. A token outside the list
    // ends the run and stays for the caller.
    TRY(parse_clause_run(tokens, clauses, admitted_clauses));

    CrossTabCommand command;
    command.rows = std::move(rows);
    command.column = std::move(column);
    command.count = clauses.count;
    command.subtotal = std::move(clauses.subtotal);
    command.scope = std::move(clauses.scope);
    command.output = std::move(clauses.output);
    return command;
}

} // namespace analytics::commands
