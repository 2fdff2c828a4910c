/*
 * Parses TRANSPOSE, which is the keyword followed by clauses in whatever order they are written,
 * gathered into one scope and one output.
 */
#include "analytics/commands/transpose/transpose_command_parser.hpp"

namespace analytics::commands {

using token::Kind;

Parsed<TransposeCommand> TransposeCommandParser::parse_command(TokenStream &tokens) {
    if (auto keyword = expect(tokens, token::Token(Kind::Transpose)); !keyword) {
        return forward_error(std::move(keyword));
    }
    ParsedClauses clauses;
    while (const token::Token *current = tokens.current()) {
        const bool admitted = current->is(Kind::Open) || current->is(Kind::First) ||
                              current->is(Kind::Next) || current->is(Kind::To) || current->is(Kind::Append);
        // A token outside the admitted kinds is left unconsumed for the caller. Testing before
        // parse_clauses matters, as that shared reader isn't told which clauses this command
        // takes.
        if (!admitted) {
            break;
        }
        if (auto read = parse_clauses(tokens, *current, clauses); !read) {
            return forward_error(std::move(read));
        }
    }
    return TransposeCommand{std::move(clauses.scope), std::move(clauses.output)};
}

} // namespace analytics::commands
