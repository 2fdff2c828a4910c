/*
 * Parses JOIN in two stages. The first is fixed in order: PKEY, FIELDS and SKEY with their lists,
 * an optional WITH list, then the join type and MANY. The second hands the remaining tokens to the
 * shared clause parser, whose result is moved into the command. All the steps advance the same
 * token stream, so each relies on the one before having stopped at the right token.
 */
#include "analytics/lang/commands/join/join_command_parser.hpp"

namespace analytics::commands {

using token::Kind;

Parsed<FieldSelection> JoinCommandParser::parse_field_selection(TokenStream& tokens) {
    if (tokens.at(Kind::All)) {
        tokens.advance();
        return field_selection::All{};
    }
    field_selection::List list;
    // Any other token ends the list unread, which is how the keyword of the next part is left for
    // the caller.
    while (tokens.at(Kind::Text) || tokens.at(Kind::StringLiteral)) {
        list.names.push_back(tokens.current()->string());
        tokens.advance();
    }
    if (list.names.empty()) {
        // The hint names the primary key whichever list is empty; the missing form names the clause.
        return std::unexpected(
            error::ParseError::expecting("", "Provide primary key", "a field or ALL", tokens.position()));
    }
    return list;
}

Parsed<std::optional<FieldSelection>> JoinCommandParser::parse_with(TokenStream& tokens) {
    if (!tokens.at(Kind::With)) {
        return std::optional<FieldSelection>{};
    }
    tokens.advance();
    auto selection = TRY(parse_field_selection(tokens));
    return std::optional<FieldSelection>(std::move(selection));
}

// Cannot fail: when no type keyword is present, nothing is consumed and the join is Matched.
JoinType JoinCommandParser::parse_join_type(TokenStream& tokens) {
    if (tokens.at(Kind::UnMatched)) {
        tokens.advance();
        return JoinType::Unmatched;
    }
    if (tokens.at(Kind::Many)) {
        tokens.advance();
        return JoinType::Many;
    }
    if (tokens.at(Kind::Secondary)) {
        tokens.advance();
        return JoinType::Secondary;
    }
    if (tokens.at(Kind::Primary)) {
        tokens.advance();
        // Only this order makes the combined type. SECONDARY PRIMARY gives Secondary and leaves
        // PRIMARY unread.
        if (tokens.at(Kind::Secondary)) {
            tokens.advance();
            return JoinType::PrimarySecondary;
        }
        return JoinType::Primary;
    }
    return JoinType::Matched;
}

Parsed<JoinCommand> JoinCommandParser::parse_command(TokenStream& tokens) {
    JoinCommand command;
    struct Part {
        Kind keyword;
        FieldSelection JoinCommand::*selection;
    };
    TRY(expect(tokens, token::Token(Kind::Join)));
    // Pointers to members let one loop fill the three required lists in their fixed order.
    for (const Part part : {Part{Kind::PKey, &JoinCommand::pkey}, Part{Kind::Fields, &JoinCommand::fields},
                            Part{Kind::SKey, &JoinCommand::skey}}) {
        TRY(expect(tokens, token::Token(part.keyword)));
        auto selection = TRY(parse_field_selection(tokens));
        command.*(part.selection) = std::move(selection);
    }
    auto with = TRY(parse_with(tokens));
    command.with = std::move(with);
    command.join_type = parse_join_type(tokens);
    // MANY alone sets both the type and the flag; PRIMARY MANY keeps the type Primary and sets
    // only the flag.
    command.many = command.join_type == JoinType::Many;
    if (tokens.at(Kind::Many)) {
        tokens.advance();
        command.many = true;
    }
    // This has to wait until here, since WITH is read before the join type is known.
    if (command.join_type == JoinType::Unmatched && command.with) {
        return std::unexpected(error::ParseError(error::Kind::NotWithUnmatched));
    }
    ParsedClauses clauses;
    TRY(parse_clause_run(tokens, clauses));
    command.scope = std::move(clauses.scope);
    command.output = std::move(clauses.output);
    command.presort = clauses.presort;
    command.sec_sort = clauses.sec_sort;
    return command;
}

} // namespace analytics::commands
