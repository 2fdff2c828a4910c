#pragma once

#include <array>
#include <span>
#include <string_view>

#include "analytics/lang/commands/token.hpp"

// The word and token tables of the command language, held as data.
namespace analytics::commands::keywords {

struct Spelling {
    std::string_view word; // upper case
    token::Kind kind;
};

// Indexed by kind.
std::span<const std::string_view> kind_names();
// Every word that makes a keyword: 166 spellings for 150 keywords.
std::span<const Spelling> keyword_spellings();
// The word a keyword is written with (its first spelling: NUMBER for NumberKw); empty for the tokens
// that are no keyword (texts, numbers, operators).
std::string_view word(token::Kind kind);
// Keywords that end a key list or an item list (103).
std::span<const token::Kind> list_terminators();
// Keywords the shared clause parser reads (23).
std::span<const token::Kind> clause_tokens();
// Tokens that start no command, reported with an empty hint (80) ...
std::span<const token::Kind> unhinted_non_commands();
// ... and those reported as not a recognized command (50).
std::span<const token::Kind> unrecognized_commands();

} // namespace analytics::commands::keywords
