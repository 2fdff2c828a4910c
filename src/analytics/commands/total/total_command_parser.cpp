/*
 * Parses TOTAL: the keyword, an optional FIELDS, then ALL or a list of items, and finally the
 * scope clauses, which are read by the COUNT parser so that both commands accept the same ones.
 * The first error ends the parse.
 */
#include "analytics/commands/total/total_command_parser.hpp"

#include <algorithm>

#include "analytics/commands/count/count_command_parser.hpp"

namespace analytics::commands {

Parsed<TotalCommand> TotalCommandParser::parse_command(TokenStream &tokens) {
    using token::Kind;
    if (auto keyword = expect(tokens, token::Token(Kind::Total)); !keyword) {
        return std::unexpected(std::move(keyword.error()));
    }
    if (tokens.at(Kind::Fields)) {
        tokens.advance();
    }
    TotalCommand command;
    // ALL leaves items unset, which is how the planner tells it from a written list.
    if (tokens.at(Kind::All)) {
        tokens.advance();
    } else {
        auto items = tokens.parse_items();
        if (!items) {
            return std::unexpected(std::move(items.error()));
        }
        // The item grammar shared with other commands accepts AS names, so they have to be refused
        // here, after the list is read.
        if (std::any_of(items->begin(), items->end(),
                        [](const FieldItem &item) { return item.alias.has_value(); })) {
            return std::unexpected(error::CommandError::message("TOTAL doesn't take AS names"));
        }
        command.items = std::move(*items);
    }
    auto operations = CountCommandParser::parse_scope(tokens);
    if (!operations) {
        return std::unexpected(std::move(operations.error()));
    }
    command.scope = std::move(*operations);
    return command;
}

} // namespace analytics::commands
