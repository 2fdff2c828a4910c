#include "analytics/lang/commands/merge/merge_command_parser.hpp"

namespace analytics::commands {

using token::Kind;

Parsed<std::vector<std::string>> MergeCommandParser::parse_field_list(TokenStream& tokens) {
    return expect_words(tokens);
}

Parsed<MergeCommand> MergeCommandParser::parse_command(TokenStream& tokens) {
    if (auto keyword = expect(tokens, token::Token(Kind::Merge)); !keyword) {
        return forward_error(std::move(keyword));
    }
    MergeCommand command;
    if (tokens.at(Kind::On)) {
        tokens.advance();
        auto names = parse_field_list(tokens);
        if (!names) {
            return forward_error(std::move(names));
        }
        command.keys = merge_keys::On{std::move(*names)};
    } else if (tokens.at(Kind::PKey)) {
        tokens.advance();
        auto primary = parse_field_list(tokens);
        if (!primary) {
            return forward_error(std::move(primary));
        }
        if (auto keyword = expect(tokens, token::Token(Kind::SKey)); !keyword) {
            return forward_error(std::move(keyword));
        }
        auto secondary = parse_field_list(tokens);
        if (!secondary) {
            return forward_error(std::move(secondary));
        }
        command.keys = merge_keys::PkeySkey{std::move(*primary), std::move(*secondary)};
    } else {
        return std::unexpected(error::ParseError(error::Kind::ExpectedKeySpec));
    }
    auto condition = parse_if(tokens);
    if (!condition) {
        return forward_error(std::move(condition));
    }
    if (*condition) {
        command.scope.operations.emplace_back(operation::If{std::move(**condition)});
    }
    if (auto keyword = expect(tokens, token::Token(Kind::To)); !keyword) {
        return forward_error(std::move(keyword));
    }
    // MERGE always writes a table: a file or the screen is refused at the target itself.
    const std::size_t target_at = tokens.position();
    auto target = parse_destination(tokens);
    if (!target) {
        return forward_error(std::move(target));
    }
    if (!std::holds_alternative<destination::Table>(*target)) {
        tokens.set_position(target_at);
        return std::unexpected(error::ParseError(error::Kind::UnexpectedToken));
    }
    command.output.to = std::move(*target);
    if (tokens.at(Kind::Local)) {
        tokens.advance();
        command.output.local = true;
    }
    if (tokens.at(Kind::Open)) {
        tokens.advance();
        command.output.open = true;
    }
    auto scope = parse_while(tokens);
    if (!scope) {
        return forward_error(std::move(scope));
    }
    if (*scope) {
        command.scope.operations.emplace_back(operation::While{std::move(**scope)});
    }
    // The same count rules as every other FIRST and NEXT: FIRST 0 is refused, not an empty scope.
    auto limit = parse_first_next(tokens);
    if (!limit) {
        return forward_error(std::move(limit));
    }
    if (limit->second) {
        command.scope.operations.emplace_back(operation::Next{*limit->second});
    }
    if (limit->first) {
        command.scope.operations.emplace_back(operation::First{*limit->first});
    }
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
