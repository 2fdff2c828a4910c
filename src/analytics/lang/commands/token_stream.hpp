#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analytics/lang/commands/clauses.hpp"
#include "analytics/lang/commands/error.hpp"
#include "analytics/lang/commands/token.hpp"
#include "analytics/lang/dsl/expr.hpp"
#include "analytics/lang/dsl/token.hpp"
#include "analytics/lang/error.hpp"

namespace analytics::commands {

// The answer of a command-level reading step.
template <class T> using Parsed = std::expected<T, error::ParseError>;

// Byte offsets into the stream's source, end exclusive, always on character boundaries.
struct ByteSpan {
    std::size_t start = 0;
    std::size_t end = 0;
    bool operator==(const ByteSpan&) const = default;
};

// The command tokens of a text with their places, and the cursor the parsers advance. There is no
// end token: the stream is at its end when the cursor equals the number of tokens.
class TokenStream {
  public:
    static std::expected<TokenStream, analytics::error::CommandError> from_source(std::string_view text);

    const std::vector<token::Token>& tokens() const { return tokens_; }
    const std::string& source() const { return source_; }
    const std::vector<ByteSpan>& spans() const { return spans_; }

    std::size_t position() const { return pos_; }
    void set_position(std::size_t pos) { pos_ = pos; }
    std::size_t size() const { return tokens_.size(); }
    bool at_end() const { return pos_ >= tokens_.size(); }
    // The token under the cursor, or nothing at the end.
    const token::Token* current() const { return at_end() ? nullptr : &tokens_[pos_]; }
    bool at(token::Kind kind) const { return !at_end() && tokens_[pos_].is(kind); }
    void advance() {
        if (!at_end()) {
            ++pos_;
        }
    }

    // Reads one expression from the text at the cursor and moves the cursor past every token the
    // expression covers. Places in the tree count characters of the whole text.
    Parsed<dsl::Expr> parse_ast();
    // Reads one expression and answers only its display name.
    Parsed<std::string> expression_name();
    // Keys, each optionally followed by D, DESC or ASC; commas are passed over.
    Parsed<std::vector<KeyField>> parse_keys();
    // Items, each optionally followed by AS and a name; commas are passed over.
    Parsed<std::vector<FieldItem>> parse_items();

    // The stream of the text from the start of token `first` on, cursor at 0, with every place
    // counted from that token as a fresh stream of that text would count it; nothing is lexed again.
    TokenStream tail(std::size_t first) const;

    // The text from the start of token `from` through token `to` - 1, and at least token `from`.
    std::string_view source_text(std::size_t from, std::size_t to) const;

    // The message placed on the token under the cursor (its character range), or at the end of the
    // text when the cursor is past the last token.
    analytics::error::CommandError engine_error(std::string message) const;

  private:
    TokenStream() = default;

    std::string display_name(const dsl::Expr& expr) const;
    template <class Item, class Suffix> Parsed<std::vector<Item>> read_list(Suffix suffix);

    std::vector<token::Token> tokens_;
    std::string source_;
    std::vector<ByteSpan> spans_;
    std::size_t pos_ = 0;

    // Character places of the tokens, for messages.
    std::vector<std::size_t> char_starts_;
    std::vector<std::size_t> char_ends_;
    // The expression tokens of the whole text (ending in Eof) and, per command token, the index of
    // the expression token it begins with. An embedded expression is read from these: lexing is
    // position-independent, so they equal a fresh lex of the rest of the text.
    std::vector<dsl::Spanned> lexed_;
    std::vector<std::size_t> first_lexed_;
    // Byte offset of each character, then the byte length.
    std::vector<std::size_t> char_offsets_;
};

} // namespace analytics::commands
