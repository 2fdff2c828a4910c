/*
 * Reads the TRANSPOSE keyword, lets the shared clause loop collect the admitted clauses in a
 * ParsedClauses, and moves its scope and output into the command.
 */
#include "analytics/lang/commands/transpose/transpose_command_parser.hpp"

#include <array>

namespace analytics::commands {

using token::Kind;

Parsed<TransposeCommand> TransposeCommandParser::parse_command(TokenStream& tokens) {
    TRY(expect(tokens, token::Token(Kind::Transpose)));
    static constexpr std::array admitted = {Kind::Open, Kind::First, Kind::Next, Kind::To, Kind::Append};
    ParsedClauses clauses;
    TRY(parse_clause_run(tokens, clauses, admitted));
    return TransposeCommand{std::move(clauses.scope), std::move(clauses.output)};
}

} // namespace analytics::commands
