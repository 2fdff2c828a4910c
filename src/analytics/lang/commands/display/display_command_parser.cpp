/*
 * Turns DISPLAY and at most one following token into a DisplayCommand. Keyword tokens map straight
 * to a choice, while words and quoted texts are first compared with a few special names and
 * otherwise kept as a name. The cursor ends just past what was read, so further tokens are left to
 * the caller.
 */
#include "analytics/lang/commands/display/display_command_parser.hpp"

#include "base/text.hpp"

namespace analytics::commands {

using error::ParseError;
using token::Kind;

Parsed<DisplayCommand> DisplayCommandParser::parse_command(TokenStream& tokens) {
    if (!tokens.at(Kind::Display)) {
        return std::unexpected(ParseError(error::Kind::ExpectedCommand));
    }
    tokens.advance();
    const token::Token* current = tokens.current();
    // The text may end right after DISPLAY; this case has to leave before the switch dereferences
    // the token.
    if (current == nullptr) {
        return display::Overview{};
    }
    DisplayCommand command;
    switch (current->kind()) {
    case Kind::Fields:
        command = display::Fields{};
        break;
    case Kind::Open:
        command = display::Open{};
        break;
    case Kind::Primary:
        command = display::Table{TableType::Primary};
        break;
    case Kind::Secondary:
        command = display::Table{TableType::Secondary};
        break;
    case Kind::History:
        command = display::History{};
        break;
    case Kind::Relation:
        command = display::Relation{};
        break;
    case Kind::Variables:
        command = display::Variables{};
        break;
    case Kind::Version:
        command = display::Version{};
        break;
    case Kind::Free:
        command = display::Free{};
        break;
    case Kind::Text:
    case Kind::StringLiteral: {
        // DATE, TIME and SPACE are matched here in any case, quoted or not: `date` gives DateTime,
        // while `Dates` becomes a Name with its own spelling.
        const std::string upper = text::ascii_upper(current->string());
        if (upper == "DATE" || upper == "TIME") {
            command = display::DateTime{};
        } else if (upper == "SPACE") {
            command = display::Free{};
        } else {
            command = display::Name{current->string()};
        }
        break;
    }
    // The cursor still stands on the token that doesn't fit, so position() reports its place.
    default:
        return std::unexpected(ParseError::expecting(
            "VALUE", "FIELDS, OPEN, PRIMARY, SECONDARY, HISTORY, VARIABLES or a table name",
            tokens.position()));
    }
    tokens.advance();
    return command;
}

} // namespace analytics::commands
