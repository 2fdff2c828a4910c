/*
 * Turns a column type's name into an SqlType by trimming it, upper-casing it and testing it
 * against known spellings. Integer names and most others must match whole, while decimals are
 * parsed for their width and scale and VARCHAR may carry a suffix. The first match returns, and a
 * name that matches nothing gets a default SqlType, whose family is `other`.
 */
#include "db/types.hpp"

#include <array>
#include <charconv>
#include <optional>
#include <string>
#include <utility>

#include "base/text.hpp"
#include "base/unicode.hpp"

namespace db {

namespace {

// Reads the whole of `s` as an int or answers nothing. from_chars takes neither leading blanks nor
// a plus sign, so both are stripped first.
std::optional<int> number(std::string_view s) {
    s = unicode::trim(s);
    if (s.starts_with('+')) {
        s.remove_prefix(1);
    }
    int value = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    // Stopping short of the end is a failure too, so "18x" is refused like an empty or overflowing
    // number.
    if (ec != std::errc{} || end != s.data() + s.size()) {
        return std::nullopt;
    }
    return value;
}

// "DECIMAL(18,2)" and "NUMERIC(18, 2)"; a bare DECIMAL is the engine's default DECIMAL(18,3). The
// engine always writes both the width and the scale, so a name without its scale is not read as one.
std::optional<SqlType> decimal(std::string_view name) {
    for (std::string_view word : {std::string_view("DECIMAL"), std::string_view("NUMERIC")}) {
        if (!name.starts_with(word)) {
            continue;
        }
        std::string_view rest = unicode::trim(name.substr(word.size()));
        if (rest.empty()) {
            return SqlType{TypeFamily::decimal, false, 18, 3};
        }
        // DECIMAL(18,2)[] ends in ']' and is refused here, so a list never passes for a number.
        // One character cannot be both brackets, so past this test the length is at least 2 and
        // size() - 2 cannot wrap.
        if (rest.front() != '(' || rest.back() != ')') {
            return std::nullopt;
        }
        rest = rest.substr(1, rest.size() - 2);
        const auto comma = rest.find(',');
        if (comma == std::string_view::npos) {
            return std::nullopt;
        }
        const auto width = number(rest.substr(0, comma));
        const auto scale = number(rest.substr(comma + 1));
        // DECIMAL(2,5) is refused, as the scale may not exceed the width; with the scale at least
        // 0, this also rules out a negative width.
        if (!width || !scale || *scale < 0 || *width < *scale) {
            return std::nullopt;
        }
        return SqlType{TypeFamily::decimal, false, *width, *scale};
    }
    return std::nullopt;
}

} // namespace

SqlType classify(std::string_view sql_type) {
    const std::string name = text::ascii_upper(unicode::trim(sql_type));
    static constexpr std::array<std::pair<std::string_view, int>, 11> integers{{
        {"TINYINT", 3},
        {"SMALLINT", 5},
        {"INTEGER", 10},
        {"INT", 10},
        {"BIGINT", 19},
        {"HUGEINT", 39},
        {"UTINYINT", 3},
        {"USMALLINT", 5},
        {"UINTEGER", 10},
        {"UBIGINT", 20},
        {"UHUGEINT", 39},
    }};
    // Whole names are compared, so INTEGER[] does not match INTEGER and falls through to the end.
    for (const auto& [word, digits] : integers) {
        if (name == word) {
            return SqlType{TypeFamily::integer, false, digits, 0};
        }
    }
    if (auto d = decimal(name)) {
        return *d;
    }
    if (name == "FLOAT" || name == "REAL" || name == "DOUBLE") {
        return SqlType{TypeFamily::floating};
    }
    if (name == "BOOLEAN") {
        return SqlType{TypeFamily::boolean};
    }
    if (name == "DATE") {
        return SqlType{TypeFamily::date};
    }
    if (name == "TIMESTAMP" || name == "DATETIME" || name == "TIMESTAMP_S" || name == "TIMESTAMP_MS" ||
        name == "TIMESTAMP_NS") {
        return SqlType{TypeFamily::timestamp};
    }
    if (name == "TIMESTAMP WITH TIME ZONE" || name == "TIMESTAMPTZ") {
        return SqlType{TypeFamily::timestamp, true};
    }
    if (name == "TIME" || name == "TIME_NS") {
        return SqlType{TypeFamily::time};
    }
    if (name == "TIME WITH TIME ZONE" || name == "TIMETZ") {
        return SqlType{TypeFamily::time, true};
    }
    if (name == "VARCHAR" || name == "TEXT" || name == "STRING") {
        return SqlType{TypeFamily::text};
    }
    // A length limit or a collation still names text; VARCHAR[] does not.
    if ((name.starts_with("VARCHAR(") || name.starts_with("VARCHAR ")) && !name.ends_with("]")) {
        return SqlType{TypeFamily::text};
    }
    return SqlType{};
}

} // namespace db
