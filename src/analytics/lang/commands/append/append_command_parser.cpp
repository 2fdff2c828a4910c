/*
 * Parses an APPEND command: first a run of table names, then the generic clauses, from which only
 * the destination, OPEN and the field options are copied into the command.
 */
#include "analytics/lang/commands/append/append_command_parser.hpp"

namespace analytics::commands {

using token::Kind;

Parsed<AppendCommand> AppendCommandParser::parse_command(TokenStream& tokens) {
    TRY(expect(tokens, token::Token(Kind::Append)));
    AppendCommand command;
    // Commas are skipped without being checked, so "A,,B" and "A B" both give A and B.
    while (tokens.at(Kind::Comma) || tokens.at(Kind::Text) || tokens.at(Kind::StringLiteral)) {
        if (!tokens.at(Kind::Comma)) {
            command.tables.push_back(tokens.current()->string());
        }
        tokens.advance();
    }
    // Reached with nothing collected when no name follows or only commas do.
    if (command.tables.empty()) {
        return std::unexpected(error::ParseError::unexpected(
            "TABLE_NAME", "Expected a table name or a string list of table names", tokens.position()));
    }
    ParsedClauses clauses;
    TRY(parse_clause_run(tokens, clauses));
    // Every other clause is read and has no effect: APPEND takes every record of every table and
    // never appends to an existing one.
    if (clauses.output.to && !std::holds_alternative<destination::Table>(*clauses.output.to)) {
        // A missing TO is fine and leaves the destination empty; one that is not a table is
        // refused.
        return std::unexpected(error::ParseError(error::Kind::ExpectedName));
    }
    command.output.to = std::move(clauses.output.to);
    command.output.open = clauses.output.open;
    command.common_fields = clauses.common_fields;
    command.as_char = clauses.as_char;
    command.all_char = clauses.all_char;
    command.source_table = clauses.source_table;
    return command;
}

} // namespace analytics::commands
