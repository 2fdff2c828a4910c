/*
 * Builds a DuplicatesCommand in two stages: the fixed head with ON and its keys, then a loop over
 * options that may come in any order. OTHER and ADDGROUP are written to the command directly,
 * while the generic clauses gather in one ParsedClauses that is moved into the command after the
 * loop. The first token that fits nothing stays under the cursor for the caller.
 */
#include "analytics/lang/commands/duplicates/duplicates_command_parser.hpp"

namespace analytics::commands {
namespace {

using error::ParseError;
using token::Kind;

// OTHER ALL, or the quoted texts and words after OTHER.
Parsed<OtherSelection> other(TokenStream& tokens) {
    if (tokens.at(Kind::All)) {
        tokens.advance();
        return other_selection::All{};
    }
    other_selection::List list;
    // Takes words and quoted texts greedily, so the list ends at the first token of another kind,
    // such as a clause keyword or a comma.
    while (tokens.at(Kind::StringLiteral) || tokens.at(Kind::Text)) {
        list.names.push_back(tokens.current()->string());
        tokens.advance();
    }
    if (list.names.empty()) {
        return std::unexpected(
            ParseError::expecting("", "Provide other keys for duplicates detection, i.e. OTHER tranx_id",
                                  "a field or ALL", tokens.position()));
    }
    return list;
}

} // namespace

Parsed<DuplicatesCommand> DuplicatesCommandParser::parse_command(TokenStream& tokens) {
    TRY(expect(tokens, token::Token(Kind::Duplicates)));
    TRY(expect(tokens, token::Token(Kind::On)));
    DuplicatesCommand command;
    // ON ALL leaves `keys` unset, which is how the command tells it from a written list of keys.
    if (tokens.at(Kind::All)) {
        tokens.advance();
    } else if (tokens.at(Kind::StringLiteral) || tokens.at(Kind::Text)) {
        auto keys = TRY(tokens.parse_keys());
        command.keys = std::move(keys);
    } else {
        return std::unexpected(
            ParseError::unexpected("ON", "Expect text, string literal or ALL", tokens.position()));
    }
    ParsedClauses clauses;
    while (const token::Token* current = tokens.current()) {
        if (current->is(Kind::Other)) {
            tokens.advance();
            auto selection = TRY(other(tokens));
            // A second OTHER replaces the first selection; the lists aren't joined.
            command.other = std::move(selection);
        } else if (current->is(Kind::AddGroup)) {
            tokens.advance();
            command.add_group = true;
        } else if (ParsedClauses::is_clause_token(*current)) {
            // The same `clauses` goes into each call, so clauses split by OTHER or ADDGROUP still
            // end up together.
            TRY(parse_clauses(tokens, *current, clauses));
        } else {
            break;
        }
    }
    command.scope = std::move(clauses.scope);
    command.output = std::move(clauses.output);
    // DUPLICATES never opens its result.
    command.output.open = false;
    command.presort = clauses.presort;
    return command;
}

} // namespace analytics::commands
