#pragma once
// Unicode rules that user-typed names follow: trimming by the White_Space property, full lower-case
// mapping for sorting and message matching, and counting characters rather than bytes.
#include <cstddef>
#include <string>
#include <string_view>

namespace unicode {

// The text without leading and trailing Unicode white space. Invalid UTF-8 bytes are kept.
std::string_view trim(std::string_view text);

// Full, locale-independent lower-case mapping (so "ẞ" and final sigma follow the Unicode rules).
std::string to_lower(std::string_view text);

// Number of Unicode scalar values; an invalid byte counts as one.
std::size_t char_count(std::string_view text);

bool is_valid_utf8(std::string_view text);

} // namespace unicode
