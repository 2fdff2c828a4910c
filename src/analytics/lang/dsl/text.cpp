/*
 * Moves command text between UTF-8 bytes and Unicode characters and asks ICU about single
 * characters. The functions share no state and can be called in any order. Quoting a text for a
 * message decodes it, escapes the characters that need it and encodes the others again, so
 * ill-formed bytes show up there as U+FFFD.
 */
#include "analytics/lang/dsl/text.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace analytics::dsl::text {

Decoded decode(std::string_view utf8) {
    Decoded out;
    out.chars.reserve(utf8.size());
    out.offsets.reserve(utf8.size() + 1);
    const auto* bytes = reinterpret_cast<const uint8_t*>(utf8.data());
    // ICU's macro indexes with int32_t, so the text must be shorter than 2 GiB.
    const auto length = static_cast<int32_t>(utf8.size());
    int32_t i = 0;
    while (i < length) {
        // The offset is taken before U8_NEXT moves i past the whole sequence: "éa" gives 0 and 2,
        // and the entry after the loop adds 3.
        out.offsets.push_back(static_cast<std::size_t>(i));
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        out.chars.push_back(c < 0 ? U'\uFFFD' : static_cast<char32_t>(c));
    }
    out.offsets.push_back(utf8.size());
    return out;
}

// Each continuation byte takes six bits: U+00E9 gives 0xC0 | 3 and 0x80 | 0x29, the bytes C3 A9.
// The range of c is not checked, so it must already be a Unicode scalar value.
std::string encode(char32_t c) {
    std::string out;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

bool is_white_space(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)) != 0; }

bool is_alphabetic(char32_t c) { return u_isUAlphabetic(static_cast<UChar32>(c)) != 0; }

bool is_numeric(char32_t c) {
    switch (u_charType(static_cast<UChar32>(c))) {
    case U_DECIMAL_DIGIT_NUMBER:
    case U_LETTER_NUMBER:
    case U_OTHER_NUMBER:
        return true;
    default:
        return false;
    }
}

std::string unicode_upper(std::string_view s) {
    auto upper = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
    // The root locale keeps the result independent of the machine's settings; Turkish rules, for
    // one, turn i into a dotted capital.
    upper.toUpper(icu::Locale::getRoot());
    std::string out;
    upper.toUTF8String(out);
    return out;
}

std::string debug_quoted(std::string_view s) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string out = "\"";
    for (char32_t c : decode(s).chars) {
        switch (c) {
        case U'"':
            out += "\\\"";
            break;
        case U'\\':
            out += "\\\\";
            break;
        case U'\n':
            out += "\\n";
            break;
        case U'\r':
            out += "\\r";
            break;
        case U'\t':
            out += "\\t";
            break;
        case U'\0':
            out += "\\0";
            break;
        default:
            if (c < 0x20 || (c >= 0x7F && c < 0xA0)) {
                out += "\\u{";
                if (c >= 0x10) {
                    out += hex[c >> 4];
                }
                out += hex[c & 0xF];
                out += '}';
            } else {
                out += encode(c);
            }
        }
    }
    out += '"';
    return out;
}

} // namespace analytics::dsl::text
