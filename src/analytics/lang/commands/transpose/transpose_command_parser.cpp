#include "analytics/lang/commands/transpose/transpose_command_parser.hpp"

#include <array>

namespace analytics::commands {

using token::Kind;

Parsed<TransposeCommand> TransposeCommandParser::parse_command(TokenStream& tokens) {
    if (auto keyword = expect(tokens, token::Token(Kind::Transpose)); !keyword) {
        return forward_error(std::move(keyword));
    }
    static constexpr std::array admitted = {Kind::Open, Kind::First, Kind::Next, Kind::To, Kind::Append};
    ParsedClauses clauses;
    if (auto read = parse_clause_run(tokens, clauses, admitted); !read) {
        return forward_error(std::move(read));
    }
    return TransposeCommand{std::move(clauses.scope), std::move(clauses.output)};
}

} // namespace analytics::commands
