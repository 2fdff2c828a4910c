/*
 * Parses a CALCULATE command as a list of expressions, each kept with a name for its result. The
 * loop reads one expression, settles its name and goes on only if a comma follows; any other token
 * is left unread.
 */
#include "analytics/lang/commands/calculate/calculate_command_parser.hpp"

namespace analytics::commands {

using error::ParseError;
using token::Kind;

Parsed<CalculateCommand> CalculateCommandParser::parse_command(TokenStream& tokens) {
    if (!tokens.at(Kind::Calculate)) {
        return std::unexpected(ParseError(error::Kind::ExpectedCommand));
    }
    tokens.advance();
    CalculateCommand command;
    while (true) {
        // The start position is kept so that the source text of the expression can be cut out as
        // its default name: "A + 1" without AS is named just that.
        const std::size_t from = tokens.position();
        auto expr = TRY(tokens.parse_ast());
        std::string name(tokens.source_text(from, tokens.position()));
        if (tokens.at(Kind::As)) {
            tokens.advance();
            const token::Token* written = tokens.current();
            if (written != nullptr && (written->is(Kind::Text) || written->is(Kind::StringLiteral))) {
                name = written->string();
            } else if (written != nullptr && token::is_keyword(written->kind())) {
                // A word that happens to be a keyword (AS Total) is still the name the user typed.
                name = std::string(tokens.source_text(tokens.position(), tokens.position() + 1));
            } else {
                return std::unexpected(ParseError(error::Kind::ExpectedQuotedText));
            }
            tokens.advance();
        }
        command.calculations.push_back({std::move(name), std::move(expr)});
        if (!tokens.at(Kind::Comma)) {
            return command;
        }
        tokens.advance();
    }
}

} // namespace analytics::commands
