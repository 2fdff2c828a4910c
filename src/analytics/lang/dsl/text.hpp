#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.hpp"

// Character-level helpers of the command language. Places in command text count Unicode scalar
// values, so every piece that converts between bytes and characters goes through `decode`.
namespace analytics::dsl::text {

struct Decoded {
    std::vector<char32_t> chars;
    // Byte offset at which each character begins, followed by one entry holding the byte length.
    std::vector<std::size_t> offsets;
};

// Ill-formed UTF-8 never stops decoding: each ill-formed sequence becomes one U+FFFD, so the
// character and byte tables still cover every byte of the text.
Decoded decode(std::string_view utf8);

std::string encode(char32_t c);

bool is_white_space(char32_t c);
bool is_alphabetic(char32_t c);
// Decimal digits, letter numbers and other numbers of any script.
bool is_numeric(char32_t c);

// Only a to z change; every other byte, including those of non-ASCII characters, stays.
using ::text::ascii_upper;
// Full Unicode upper-casing (straße becomes STRASSE).
std::string unicode_upper(std::string_view s);

// The text as a double-quoted literal: backslash before '"' and '\', escapes for control
// characters. Used where a token is named in a message.
std::string debug_quoted(std::string_view s);

} // namespace analytics::dsl::text
