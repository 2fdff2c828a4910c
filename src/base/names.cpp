/*
 * Turns free text and file paths into slugs, ids and table names, and quotes names for SQL. Slugs
 * are the base of the id rules: an id is valid when slugifying leaves it unchanged, and numbered
 * ids are cut to the same byte limit. Clashes with taken names are judged without regard to ASCII
 * case, while non-ASCII bytes must match exactly. Apart from reading the clock, the functions keep
 * no state and depend on their arguments alone.
 */
#include "base/names.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <optional>

#include "base/text.hpp"
#include "base/unicode.hpp"

namespace names {

namespace {

constexpr std::size_t max_slug_bytes = 64;

constexpr std::array<std::string_view, 22> device_names = {
    "con",  "prn",  "aux",  "nul",  "com1", "com2", "com3", "com4", "com5", "com6", "com7",
    "com8", "com9", "lpt1", "lpt2", "lpt3", "lpt4", "lpt5", "lpt6", "lpt7", "lpt8", "lpt9",
};

// Written out by hand so that the result does not depend on the C locale and bytes above 0x7F pass
// through unchanged.
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
bool is_ascii_alnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

void strip_trailing_dashes(std::string& s) {
    while (!s.empty() && s.back() == '-') {
        s.pop_back();
    }
}

bool taken_ignoring_case(std::string_view candidate, const std::vector<std::string>& taken) {
    return std::any_of(taken.begin(), taken.end(),
                       [&](const std::string& t) { return equal_ignore_ascii_case(t, candidate); });
}

// Doubles each quote character inside the text, so it cannot end the quoted part early: O'Brien in
// single quotes becomes 'O''Brien'.
std::string quote_with(std::string_view text, char quote) {
    std::string out;
    out.reserve(text.size() + 2);
    out.push_back(quote);
    for (char c : text) {
        if (c == quote) {
            out.push_back(quote);
        }
        out.push_back(c);
    }
    out.push_back(quote);
    return out;
}

// The last path component without its final extension, following the usual stem rules: ".csv"
// keeps its dot, "a.tar.gz" gives "a.tar", and ".." or a missing component gives nothing.
std::optional<std::string_view> file_stem(std::string_view path) {
    std::string_view last;
    bool found = false;
    std::size_t pos = 0;
    // The bound includes `path.size()`, where a trailing slash leaves an empty last part. Empty
    // and "." parts are skipped, so "a/b.csv/" still gives "b".
    while (pos <= path.size()) {
        std::size_t slash = path.find('/', pos);
        if (slash == std::string_view::npos) {
            slash = path.size();
        }
        const std::string_view part = path.substr(pos, slash - pos);
        if (!part.empty() && part != ".") {
            last = part;
            found = true;
        }
        pos = slash + 1;
    }
    if (!found || last == "..") {
        return std::nullopt;
    }
    const std::size_t dot = last.rfind('.');
    if (dot == std::string_view::npos || dot == 0) {
        return last;
    }
    return last.substr(0, dot);
}

} // namespace

bool equal_ignore_ascii_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return ascii_lower(x) == ascii_lower(y);
           });
}

std::string slugify(std::string_view text) {
    // Every byte of a non-ASCII character is a separator, and runs of separators collapse, so a
    // byte walk gives the same result as a walk over characters; leading and trailing white space
    // vanish the same way.
    std::string out;
    for (char c : text) {
        if (is_ascii_alnum(c) || c == '_') {
            // Separators are added only after some output and never twice in a row, so "  A -- b!"
            // becomes "a-b-" here and "a-b" once the end is stripped.
            out.push_back(ascii_lower(c));
        } else if (!out.empty() && out.back() != '-') {
            out.push_back('-');
        }
    }
    strip_trailing_dashes(out);
    if (out.size() > max_slug_bytes) {
        out.resize(max_slug_bytes);
        // The cut can fall right behind a dash, which would then end the slug, so the end is
        // stripped a second time.
        strip_trailing_dashes(out);
    }
    // Compared as a whole and after lower-casing: "CON" becomes "con_", while "console" stays as
    // it is. The names are far shorter than the limit, so the extra byte always fits.
    if (std::find(device_names.begin(), device_names.end(), out) != device_names.end()) {
        out.push_back('_');
    }
    return out;
}

// Upper case, outer or doubled dashes, more than 64 bytes and bare device names all change under
// `slugify` and so fail; "con_" passes.
bool is_valid_id(std::string_view text) { return !text.empty() && slugify(text) == text; }

std::string unique_name(std::string_view base, const std::vector<std::string>& taken) {
    if (!taken_ignoring_case(base, taken)) {
        return std::string(base);
    }
    // Ends because `taken` is finite. With "Sales" and "sales_2" taken, the base "sales" gives
    // "sales_3".
    for (std::uint64_t n = 2;; ++n) {
        std::string candidate = text::format("{}_{}", base, n);
        if (!taken_ignoring_case(candidate, taken)) {
            return candidate;
        }
    }
}

std::string unique_id(std::string_view slug, const std::vector<std::string>& taken) {
    if (!taken_ignoring_case(slug, taken)) {
        return std::string(slug);
    }
    for (std::uint64_t n = 2;; ++n) {
        const std::string suffix = text::format("_{}", n);
        // Each try cuts the original slug afresh, by as much as the suffix needs: a 64-byte slug
        // keeps 62 bytes for "_2" and 61 for "_10". The suffix is at most 21 bytes, so the
        // subtraction cannot wrap.
        std::string stem(slug.substr(0, std::min(slug.size(), max_slug_bytes - suffix.size())));
        strip_trailing_dashes(stem);
        std::string candidate = stem + suffix;
        if (!taken_ignoring_case(candidate, taken)) {
            return candidate;
        }
    }
}

std::string quote_ident(std::string_view text) { return quote_with(text, '"'); }
std::string quote_literal(std::string_view text) { return quote_with(text, '\''); }

std::uint64_t now_ms() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
    return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

std::string table_name_from_path(std::string_view path) {
    const auto stem = file_stem(path);
    // A path without a usable stem, such as "..", or one whose stem is not valid UTF-8 is named
    // "data". The check also lets the loop below trust each lead byte for the length of its
    // character.
    const std::string_view source =
        (stem && unicode::is_valid_utf8(*stem)) ? *stem : std::string_view("data");
    std::string out;
    for (std::size_t i = 0; i < source.size();) {
        const auto byte = static_cast<unsigned char>(source[i]);
        if (byte < 0x80) {
            const char c = static_cast<char>(byte);
            out.push_back(is_ascii_alnum(c) ? ascii_lower(c) : '_');
            ++i;
            continue;
        }
        // One "_" per non-ASCII character, however many bytes it takes.
        out.push_back('_');
        const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : 2;
        i += length;
    }
    // A leading digit gets a prefix, so the name starts with a letter or an underscore.
    if (out.empty() || (out[0] >= '0' && out[0] <= '9')) {
        out = text::format("t_{}", out);
    }
    return out;
}

Result<> refuse_nul(std::string_view text, std::string_view what) {
    if (text.find('\0') != std::string_view::npos) {
        return fail(text::format("Invalid {}: it contains a NUL character", what));
    }
    return {};
}

bool is_row_number_name(std::string_view column) { return equal_ignore_ascii_case(column, "rowid"); }

} // namespace names
