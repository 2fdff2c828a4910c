/*
 * Reads EXTRACT in a fixed order: the keyword, an optional choice of fields, then one run of
 * generic clauses whose output, scope and end-of-file flag are moved into the command.
 */
#include "analytics/lang/commands/extract/extract_command_parser.hpp"

namespace analytics::commands {

using token::Kind;

Parsed<ExtractCommand> ExtractCommandParser::parse_command(TokenStream& tokens) {
    // LIST lexes as the same keyword.
    TRY(expect(tokens, token::Token(Kind::Extract)));
    ExtractCommand command;
    // RECORD is already the default of `fields`, so writing it only consumes the token and gives
    // the same command as leaving it out.
    if (tokens.at(Kind::Record)) {
        tokens.advance();
    } else if (tokens.at(Kind::Fields)) {
        tokens.advance();
        if (tokens.at(Kind::All)) {
            tokens.advance();
            command.fields = field_spec::All{};
        } else {
            auto items = TRY(tokens.parse_items());
            command.fields = field_spec::Items{std::move(items)};
        }
    }
    ParsedClauses clauses;
    TRY(parse_clause_run(tokens, clauses));
    command.output = std::move(clauses.output);
    command.scope = std::move(clauses.scope);
    command.eof = clauses.eof;
    return command;
}

} // namespace analytics::commands
