#pragma once

#include <string>
#include <vector>

#include "analytics/commands/command_parser.hpp"

// Readers of the name lists of the analysis commands: the items' names as written, aliases dropped.
namespace analytics::commands::item_names {

inline Parsed<std::vector<std::string>> names(TokenStream &tokens) {
    auto items = tokens.parse_items();
    if (!items) {
        return std::unexpected(std::move(items.error()));
    }
    std::vector<std::string> out;
    for (auto &item : *items) {
        out.push_back(std::move(item.name));
    }
    return out;
}

// At SUBTOTAL: ALL, or a list as `names` reads it. Elsewhere None, nothing consumed.
inline Parsed<SubtotalSelection> subtotal(TokenStream &tokens) {
    if (!tokens.at(token::Kind::SubTotal)) {
        return subtotal::None{};
    }
    tokens.advance();
    if (tokens.at(token::Kind::All)) {
        tokens.advance();
        return subtotal::All{};
    }
    auto list = names(tokens);
    if (!list) {
        return std::unexpected(std::move(list.error()));
    }
    return subtotal::List{std::move(*list)};
}

} // namespace analytics::commands::item_names
