/*
 * Names tokens for messages and for debugging, and compares them. Both tables are indexed by the
 * number of a Kind, so a change to the enum's order needs the same change in each table.
 */
#include "analytics/lang/dsl/token.hpp"

#include <array>

#include "analytics/lang/dsl/text.hpp"

namespace analytics::dsl::token {
namespace {

constexpr std::array<std::string_view, kind_count> kind_names = {
    "Ident", "QuotedIdent", "Number", "Str",   "Date",   "DateTime", "Eq",    "Ne",  "Lt", "Le",  "Gt",  "Ge",
    "Plus",  "Minus",       "Star",   "Slash", "LParen", "RParen",   "Comma", "And", "Or", "Not", "Eof",
};

// Operators are described by their canonical sign, so != and == read as <> and =.
constexpr std::array<std::string_view, kind_count> signs = {
    "",
    "",
    "",
    "",
    "",
    "",
    "=",
    "<>",
    "<",
    "<=",
    ">",
    ">=",
    "+",
    "-",
    "*",
    "/",
    "(",
    ")",
    ",",
    "AND",
    "OR",
    "NOT",
    "end of command",
};

} // namespace

// Relies on the enum listing the text-carrying kinds first, with DateTime as the last of them.
bool carries_text(Kind kind) { return kind <= Kind::DateTime; }

std::string_view kind_name(Kind kind) { return kind_names[static_cast<std::size_t>(kind)]; }

std::string Token::describe() const {
    switch (kind) {
    case Kind::Ident:
        return "'" + text + "'";
    case Kind::QuotedIdent:
        return "[" + text + "]";
    case Kind::Number:
        return text;
    case Kind::Str:
        return "\"" + text + "\"";
    case Kind::Date:
    case Kind::DateTime:
        return "`" + text + "`";
    default:
        // The kinds whose sign is empty have their own cases above, so this lookup meets only
        // kinds with a sign.
        return std::string(signs[static_cast<std::size_t>(kind)]);
    }
}

std::string Token::debug() const {
    std::string out(kind_name(kind));
    if (carries_text(kind)) {
        out += "(" + text::debug_quoted(text) + ")";
    }
    return out;
}

bool Token::operator==(const Token& other) const {
    // Text left in a token whose kind carries none does not make it differ from another token of
    // that kind.
    return kind == other.kind && (!carries_text(kind) || text == other.text);
}

} // namespace analytics::dsl::token
