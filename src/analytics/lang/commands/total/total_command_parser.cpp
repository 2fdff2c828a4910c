#include "analytics/lang/commands/total/total_command_parser.hpp"

#include <algorithm>

#include "analytics/lang/commands/count/count_command_parser.hpp"

namespace analytics::commands {

Parsed<TotalCommand> TotalCommandParser::parse_command(TokenStream& tokens) {
    using token::Kind;
    if (auto keyword = expect(tokens, token::Token(Kind::Total)); !keyword) {
        return forward_error(std::move(keyword));
    }
    if (tokens.at(Kind::Fields)) {
        tokens.advance();
    }
    TotalCommand command;
    if (tokens.at(Kind::All)) {
        tokens.advance();
    } else {
        auto items = tokens.parse_items();
        if (!items) {
            return forward_error(std::move(items));
        }
        if (std::any_of(items->begin(), items->end(),
                        [](const FieldItem& item) { return item.alias.has_value(); })) {
            return std::unexpected(error::ParseError::message("TOTAL doesn't take AS names"));
        }
        command.items = std::move(*items);
    }
    auto operations = CountCommandParser::parse_scope(tokens);
    if (!operations) {
        return forward_error(std::move(operations));
    }
    command.scope = std::move(*operations);
    return command;
}

} // namespace analytics::commands
