/*
 * Parses MERGE in a fixed order: the keys, an optional IF, the mandatory TO with its table, then
 * the optional flags and limits. The keys take one of two forms, one ON list for both tables or
 * separate PKEY and SKEY lists, and the variant in the command records which was used. Each
 * optional part is tested once, where it may stand.
 */
#include "analytics/lang/commands/merge/merge_command_parser.hpp"

namespace analytics::commands {

using token::Kind;

Parsed<std::vector<std::string>> MergeCommandParser::parse_field_list(TokenStream& tokens) {
    return expect_words(tokens);
}

Parsed<MergeCommand> MergeCommandParser::parse_command(TokenStream& tokens) {
    TRY(expect(tokens, token::Token(Kind::Merge)));
    MergeCommand command;
    if (tokens.at(Kind::On)) {
        tokens.advance();
        auto names = TRY(parse_field_list(tokens));
        command.keys = merge_keys::On{std::move(names)};
    } else if (tokens.at(Kind::PKey)) {
        tokens.advance();
        auto primary = TRY(parse_field_list(tokens));
        // Once PKEY is given, SKEY is required directly after its list.
        TRY(expect(tokens, token::Token(Kind::SKey)));
        auto secondary = TRY(parse_field_list(tokens));
        command.keys = merge_keys::PkeySkey{std::move(primary), std::move(secondary)};
    } else {
        return std::unexpected(error::ParseError(error::Kind::ExpectedKeySpec));
    }
    auto condition = TRY(parse_if(tokens));
    if (condition) {
        command.scope.operations.emplace_back(operation::If{std::move(*condition)});
    }
    TRY(expect(tokens, token::Token(Kind::To)));
    // MERGE always writes a table: a file or the screen is refused at the target itself.
    const std::size_t target_at = tokens.position();
    auto target = TRY(parse_destination(tokens));
    if (!std::holds_alternative<destination::Table>(target)) {
        // parse_destination has already moved past the target, so the cursor is put back to leave
        // the stream and the error at the same token.
        tokens.set_position(target_at);
        return std::unexpected(error::ParseError::expecting("VALUE", "a table name", target_at));
    }
    command.output.to = std::move(target);
    if (tokens.at(Kind::Local)) {
        tokens.advance();
        command.output.local = true;
    }
    if (tokens.at(Kind::Open)) {
        tokens.advance();
        command.output.open = true;
    }
    // The scope is split around the target: IF is read before TO, WHILE and the limits after it,
    // and all end up in the one operations list.
    auto scope = TRY(parse_while(tokens));
    if (scope) {
        command.scope.operations.emplace_back(operation::While{std::move(*scope)});
    }
    // The same count rules as every other FIRST and NEXT: FIRST 0 is refused, not an empty scope.
    auto limit = TRY(parse_first_next(tokens));
    if (limit.second) {
        command.scope.operations.emplace_back(operation::Next{*limit.second});
    }
    if (limit.first) {
        command.scope.operations.emplace_back(operation::First{*limit.first});
    }
    // APPEND is looked for before PRESORT, and neither test is repeated: PRESORT APPEND sets only
    // presort and leaves APPEND unread.
    if (tokens.at(Kind::Append)) {
        tokens.advance();
        command.output.append = true;
    }
    if (tokens.at(Kind::Presort)) {
        tokens.advance();
        command.presort = true;
    }
    return command;
}

} // namespace analytics::commands
