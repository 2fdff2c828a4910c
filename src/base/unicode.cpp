/*
 * Applies Unicode rules to UTF-8 text with ICU. Trimming, counting and validating share one
 * decoder, which moves a byte position forward until it reaches the end of the text; lower-casing
 * instead goes through ICU's UTF-16 string and back.
 */
#include "base/unicode.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace unicode {

namespace {

// Decodes the scalar at `pos`; an ill-formed sequence yields a negative value and one byte.
UChar32 next(std::string_view text, std::size_t& pos) {
    // The position must be below the text's size, which every caller's loop condition ensures. It
    // moves on by at least one byte even on bad input, so those loops end.
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    auto i = static_cast<std::int32_t>(pos);
    UChar32 c = 0;
    U8_NEXT(s, i, length, c);
    pos = static_cast<std::size_t>(i);
    return c;
}

// The sign test keeps ill-formed bytes from counting as space, so trimming stops at them.
bool is_space(UChar32 c) { return c >= 0 && u_isUWhiteSpace(c); }

} // namespace

std::string_view trim(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t pos = begin;
        if (!is_space(next(text, pos))) {
            break;
        }
        begin = pos;
    }
    // Walk forward to find the end of the last non-space character; names are short.
    std::size_t end = begin;
    // For " a b ", begin is 1; end becomes 2 after "a", stays there over the inner space, and
    // becomes 4 after "b", so the result is "a b". Text of nothing but spaces leaves end equal to
    // begin and gives an empty view.
    std::size_t pos = begin;
    while (pos < text.size()) {
        const UChar32 c = next(text, pos);
        if (!is_space(c)) {
            end = pos;
        }
    }
    return text.substr(begin, end - begin);
}

std::string to_lower(std::string_view text) {
    std::string out;
    // Unlike trim(), this does not keep ill-formed bytes: ICU turns them into U+FFFD.
    icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())))
        .toLower(icu::Locale::getRoot())
        .toUTF8String(out);
    return out;
}

std::size_t char_count(std::string_view text) {
    std::size_t count = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        next(text, pos);
        ++count;
    }
    return count;
}

bool is_valid_utf8(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (next(text, pos) < 0) {
            return false;
        }
    }
    return true;
}

} // namespace unicode
