/*
 * Reads one TOTAL command at the token cursor: the keyword, an optional FIELDS, then ALL or a list
 * of items. The clauses after that go to the scope parser of COUNT, so both commands accept the
 * same ones.
 */
#include "analytics/lang/commands/total/total_command_parser.hpp"

#include <algorithm>

#include "analytics/lang/commands/count/count_command_parser.hpp"

namespace analytics::commands {

Parsed<TotalCommand> TotalCommandParser::parse_command(TokenStream& tokens) {
    using token::Kind;
    TRY(expect(tokens, token::Token(Kind::Total)));
    if (tokens.at(Kind::Fields)) {
        tokens.advance();
    }
    TotalCommand command;
    if (tokens.at(Kind::All)) {
        tokens.advance();
    } else {
        auto items = TRY(tokens.parse_items());
        // The shared item reader accepts AS names, so they are refused here once the list is read.
        if (std::any_of(items.begin(), items.end(),
                        [](const FieldItem& item) { return item.alias.has_value(); })) {
            return std::unexpected(error::ParseError::message("TOTAL doesn't take AS names"));
        }
        command.items = std::move(items);
    }
    auto operations = TRY(CountCommandParser::parse_scope(tokens));
    command.scope = std::move(operations);
    return command;
}

} // namespace analytics::commands
