#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace analytics::dsl::token {

enum class Kind : std::uint8_t {
    Ident,       // a word as written
    QuotedIdent, // a bracketed name, trimmed
    Number,      // digits with at most one point, as written
    Str,         // quoted text, quotes removed, doubled quotes made single
    Date,        // YYYY-MM-DD
    DateTime,    // YYYY-MM-DD hh:mm:ss
    Eq,
    Ne,
    Lt,
    Le,
    Gt,
    Ge,
    Plus,
    Minus,
    Star,
    Slash,
    LParen,
    RParen,
    Comma,
    And,
    Or,
    Not,
    Eof,
};

inline constexpr std::size_t kind_count = static_cast<std::size_t>(Kind::Eof) + 1;

// The words read as operators, in any letter case ...
struct WordOperator {
    std::string_view word;
    Kind kind;
};
inline constexpr std::array<WordOperator, 3> word_operators = {{
    {"AND", Kind::And},
    {"OR", Kind::Or},
    {"NOT", Kind::Not},
}};
// ... and the two words read as truth values where a value is expected.
inline constexpr std::array<std::string_view, 2> truth_words = {"TRUE", "FALSE"};

bool carries_text(Kind kind);
std::string_view kind_name(Kind kind);

struct Token {
    Kind kind = Kind::Eof;
    std::string text; // empty unless the kind carries text

    Token() = default;
    explicit Token(Kind kind, std::string text = {}) : kind(kind), text(std::move(text)) {}

    // How expression-parser messages name the token ("'amount'", "[Order Date]", "<>", "end of command").
    std::string describe() const;
    // The kind's name, with the quoted text for the text-carrying kinds: Ident("amount"), LParen.
    std::string debug() const;

    bool operator==(const Token& other) const;
};

// A token with its place: character offsets (Unicode scalar values), end exclusive, covering the
// whole source form including quotes, brackets and backquotes.
struct Spanned {
    Token token;
    std::size_t start = 0;
    std::size_t end = 0;

    bool operator==(const Spanned&) const = default;
};

} // namespace analytics::dsl::token

namespace analytics::dsl {
using token::Spanned;
}
