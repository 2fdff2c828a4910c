#pragma once

#include <expected>
#include <string_view>
#include <vector>

#include "analytics/lang/dsl/token.hpp"
#include "analytics/lang/error.hpp"

namespace analytics::dsl {

// Lexes command-language text into expression tokens with character places. The list always ends
// with exactly one Eof at (n, n); the first lexical fault fails the whole call.
std::expected<std::vector<Spanned>, error::CommandError> tokenize(std::string_view text);

} // namespace analytics::dsl
