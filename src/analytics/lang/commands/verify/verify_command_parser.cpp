/*
 * Reads VERIFY FIELDS and ALL or a list of names, then loops over the clauses. ERRORLIMIT is
 * handled in the loop itself, and the generic clauses are collected by the shared parser and moved
 * into the command at the end.
 */
#include "analytics/lang/commands/verify/verify_command_parser.hpp"

namespace analytics::commands {

using token::Kind;

Parsed<VerifyCommand> VerifyCommandParser::parse_command(TokenStream& tokens) {
    TRY(expect(tokens, token::Token(Kind::Verify)));
    TRY(expect(tokens, token::Token(Kind::Fields)));
    VerifyCommand command;
    if (tokens.at(Kind::All)) {
        tokens.advance();
    } else {
        field_selection::List list;
        while (tokens.at(Kind::StringLiteral) || tokens.at(Kind::Text)) {
            list.names.push_back(tokens.current()->string());
            tokens.advance();
        }
        // Reached when FIELDS is followed by neither ALL nor a name, or by nothing, so a stored
        // list has at least one name.
        if (list.names.empty()) {
            return std::unexpected(error::ParseError::unexpected("VERIFY", "Please provide fields to verify",
                                                                 tokens.position()));
        }
        command.fields = std::move(list);
    }
    ParsedClauses clauses;
    while (const token::Token* current = tokens.current()) {
        if (current->is(Kind::ErrorLimit)) {
            tokens.advance();
            auto limit = TRY(expect_number(tokens));
            // A repeated ERRORLIMIT overwrites the earlier one.
            command.error_limit = saturated_count(limit);
            continue;
        }
        if (!ParsedClauses::is_clause_token(*current)) {
            break;
        }
        TRY(parse_clauses(tokens, *current, clauses));
    }
    command.scope = std::move(clauses.scope);
    command.output = std::move(clauses.output);
    return command;
}

} // namespace analytics::commands
