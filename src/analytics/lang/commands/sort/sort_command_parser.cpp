/*
 * Builds a SortCommand from a token stream. The ON part must give keys or ALL, then a loop takes
 * FIELDS and the generic clauses until it meets a token it has no use for, which stays unread for
 * the caller. The generic clauses gather in one ParsedClauses record, whose scope and output move
 * into the command after the loop.
 */
#include "analytics/lang/commands/sort/sort_command_parser.hpp"

namespace analytics::commands {

using error::ParseError;
using token::Kind;

Parsed<SortCommand> SortCommandParser::parse_command(TokenStream& tokens) {
    TRY(expect(tokens, token::Token(Kind::Sort)));
    TRY(expect(tokens, token::Token(Kind::On)));
    SortCommand command;
    if (tokens.at(Kind::All)) {
        tokens.advance();
    } else if (tokens.at(Kind::Text) || tokens.at(Kind::StringLiteral)) {
        auto keys = TRY(tokens.parse_keys());
        command.keys = std::move(keys);
    } else {
        // A bare keyword used as a field name ends up here, while a quoted one arrives as Text and
        // is taken as a key.
        return std::unexpected(ParseError::expecting("VALUE", "a field or ALL", tokens.position()));
    }

    ParsedClauses clauses;
    while (const token::Token* current = tokens.current()) {
        if (current->is(Kind::Fields)) {
            tokens.advance();
            if (tokens.at(Kind::All)) {
                tokens.advance();
                command.fields = field_spec::All{};
                continue;
            }
            auto items = TRY(tokens.parse_items());
            // A later FIELDS replaces an earlier one.
            command.fields = field_spec::Items{std::move(items)};
        } else if (ParsedClauses::is_clause_token(*current)) {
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
