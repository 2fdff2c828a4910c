/*
 * Reads a comma-style item list down to its bare names, and builds the SUBTOTAL choice on top of
 * it: no keyword gives None, the keyword with ALL gives All, and otherwise the names form a list.
 */
#include "analytics/lang/commands/analysis_syntax.hpp"

namespace analytics::commands::analysis_support {

Parsed<std::vector<std::string>> names(TokenStream& tokens) {
    auto items = TRY(tokens.parse_items());
    std::vector<std::string> out;
    for (auto& item : items) {
        out.push_back(std::move(item.name));
    }
    return out;
}

Parsed<SubtotalSelection> subtotal(TokenStream& tokens) {
    if (!tokens.at(token::Kind::SubTotal)) {
        return subtotal::None{};
    }
    tokens.advance();
    if (tokens.at(token::Kind::All)) {
        tokens.advance();
        return subtotal::All{};
    }
    auto list = TRY(names(tokens));
    return subtotal::List{std::move(list)};
}

} // namespace analytics::commands::analysis_support
