#include "analytics/lang/commands/sort/sort_command_parser.hpp"

namespace analytics::commands {

using error::ParseError;
using token::Kind;

Parsed<SortCommand> SortCommandParser::parse_command(TokenStream& tokens) {
    if (auto keyword = expect(tokens, token::Token(Kind::Sort)); !keyword) {
        return forward_error(std::move(keyword));
    }
    if (auto on = expect(tokens, token::Token(Kind::On)); !on) {
        return forward_error(std::move(on));
    }
    SortCommand command;
    if (tokens.at(Kind::All)) {
        tokens.advance();
    } else if (tokens.at(Kind::Text) || tokens.at(Kind::StringLiteral)) {
        auto keys = tokens.parse_keys();
        if (!keys) {
            return forward_error(std::move(keys));
        }
        command.keys = std::move(*keys);
    } else {
        return std::unexpected(ParseError::unexpected("", "Expect Text, String or ALL", tokens.position()));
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
            auto items = tokens.parse_items();
            if (!items) {
                return forward_error(std::move(items));
            }
            command.fields = field_spec::Items{std::move(*items)};
        } else if (ParsedClauses::is_clause_token(*current)) {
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
