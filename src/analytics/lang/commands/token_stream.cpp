/*
 * Turns command text into command tokens and serves expressions, lists and source text from them.
 * from_source runs the expression lexer once and keeps its tokens beside the command tokens made
 * from them. Command parsers move pos_ over the command tokens, while parse_ast hands the lexer's
 * tokens to the expression parser and then brings pos_ up to where it stopped. Lexer positions
 * count characters, so char_offsets_ translates them to bytes whenever source_ is cut.
 */
#include "analytics/lang/commands/token_stream.hpp"

#include <algorithm>
#include <charconv>
#include <limits>
#include <span>

#include "analytics/lang/commands/keywords.hpp"
#include "analytics/lang/dsl/lexer.hpp"
#include "analytics/lang/dsl/parser.hpp"
#include "analytics/lang/dsl/text.hpp"

namespace analytics::commands {
namespace {

using DslKind = dsl::token::Kind;
using token::Kind;
using token::Token;

// Accepts the text only if from_chars uses all of it. 10 gives 10, while 10.5 stops at the point
// and gives nothing, as does a value beyond 64 bits.
std::optional<std::int64_t> whole_number(std::string_view text) {
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// Lexed number texts are digits with at most one point and no sign or exponent, so a text out of
// range is either too large (infinite) or too small (zero).
double real_number(std::string_view text) {
    double value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec == std::errc::result_out_of_range) {
        const auto point = text.find('.');
        // Without a point, find returns npos and substr takes the whole text. Only a nonzero digit
        // before the point can mean too large, so a long 0.000...1 becomes zero.
        const auto integral = text.substr(0, point);
        const bool large = integral.find_first_not_of('0') != std::string_view::npos;
        return large ? std::numeric_limits<double>::infinity() : 0.0;
    }
    return value;
}

// Comparison signs and the comma have command kinds of their own. Other signs give nothing here,
// and the caller passes them through as ExpressionPart.
std::optional<Kind> command_kind(DslKind kind) {
    switch (kind) {
    case DslKind::Eq:
        return Kind::Equal;
    case DslKind::Ne:
        return Kind::NotEqual;
    case DslKind::Lt:
        return Kind::LessThan;
    case DslKind::Le:
        return Kind::LessThanOrEqual;
    case DslKind::Gt:
        return Kind::GreaterThan;
    case DslKind::Ge:
        return Kind::GreaterThanOrEqual;
    case DslKind::Comma:
        return Kind::Comma;
    default:
        return std::nullopt;
    }
}

bool is_list_terminator(const Token& tok) {
    const auto terminators = keywords::list_terminators();
    return std::find(terminators.begin(), terminators.end(), tok.kind()) != terminators.end();
}

} // namespace

std::expected<TokenStream, analytics::error::CommandError> TokenStream::from_source(std::string_view text) {
    auto lexed = TRY(dsl::tokenize(text));
    TokenStream stream;
    stream.source_ = std::string(text);
    // One byte offset per character, with a last entry for the end of the text, so a character end
    // position can be looked up too.
    stream.char_offsets_ = dsl::text::decode(text).offsets;
    stream.lexed_ = std::move(lexed);

    const auto& lex = stream.lexed_;
    // Appends to five vectors that must stay the same length, since one index reads them all.
    // first and last are lexer token indexes and differ only for a merged interval list.
    auto push = [&](Token tok, std::size_t first, std::size_t last) {
        const std::size_t start = lex[first].start;
        const std::size_t end = lex[last].end;
        stream.tokens_.push_back(std::move(tok));
        stream.spans_.push_back(ByteSpan{stream.char_offsets_[start], stream.char_offsets_[end]});
        stream.char_starts_.push_back(start);
        stream.char_ends_.push_back(end);
        stream.first_lexed_.push_back(first);
    };

    std::size_t i = 0;
    while (lex[i].token.kind != DslKind::Eof) {
        const auto& tok = lex[i].token;
        switch (tok.kind) {
        case DslKind::Ident:
            push(Token::from_word(tok.text), i, i);
            break;
        case DslKind::QuotedIdent:
            // Never looked up as a keyword, so quoting lets a field carry a keyword's name.
            push(Token::text(tok.text), i, i);
            break;
        case DslKind::Str:
            push(Token::string_literal(tok.text), i, i);
            break;
        case DslKind::Number: {
            // Points into tokens_, which push may reallocate, so it must not be read after a push.
            const Token* previous = stream.tokens_.empty() ? nullptr : &stream.tokens_.back();
            if (previous && previous->is(Kind::CutOff)) {
                // A cutoff date written as eight digits stays text.
                push(Token::string_literal(tok.text), i, i);
                break;
            }
            if (previous && (previous->is(Kind::Free) || previous->is(Kind::Interval))) {
                std::vector<std::int64_t> values;
                std::size_t j = i;
                std::size_t last = i;
                // Collects whole numbers joined by commas. FREE 10, 20, 30 gives one token [10,
                // 20, 30]; with 10, 20.5 the loop stops after one value, and both are pushed as
                // plain numbers.
                while (auto value = whole_number(lex[j].token.text)) {
                    values.push_back(*value);
                    last = j;
                    // Looking two tokens ahead stays in range: a comma is not the closing Eof, so
                    // at least one token follows it.
                    if (lex[j + 1].token.kind == DslKind::Comma && lex[j + 2].token.kind == DslKind::Number) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                if (values.size() >= 2) {
                    push(Token::interval_list(std::move(values)), i, last);
                    // Resumes after the last merged number. The continue goes to the outer loop
                    // and skips the ++i below.
                    i = last + 1;
                    continue;
                }
            }
            push(Token::number(real_number(tok.text)), i, i);
            break;
        }
        default:
            if (auto kind = command_kind(tok.kind)) {
                push(Token(*kind), i, i);
            } else {
                push(Token::expression_part(tok), i, i);
            }
            break;
        }
        ++i;
    }
    return stream;
}

Parsed<dsl::Expr> TokenStream::parse_ast() {
    // Past the last command token the parser still gets the lexer's Eof, so it can report an error
    // in the usual way.
    const std::size_t first = at_end() ? lexed_.size() - 1 : first_lexed_[pos_];
    dsl::Parser parser(std::span<const dsl::Spanned>(lexed_).subspan(first));
    auto expr = TRY(parser.parse_expr());
    // Steps over the command tokens that start before the end of the expression. For amount * 2 TO
    // x the expression ends at character 10; tokens at 0, 7 and 9 are passed and TO at 11 becomes
    // current. If parsing fails, pos_ has not moved.
    while (!at_end() && char_starts_[pos_] < expr.span.end) {
        ++pos_;
    }
    return expr;
}

std::string TokenStream::display_name(const dsl::Expr& expr) const {
    if (const auto* field = std::get_if<dsl::expr::Field>(&expr.kind)) {
        return field->name;
    }
    if (const auto* str = std::get_if<dsl::expr::Str>(&expr.kind)) {
        return str->text;
    }
    // Other expressions are named by their source as typed, spaces included. The min keeps both
    // lookups inside the offset table.
    const std::size_t start = char_offsets_[std::min(expr.span.start, char_offsets_.size() - 1)];
    const std::size_t end = char_offsets_[std::min(expr.span.end, char_offsets_.size() - 1)];
    return source_.substr(start, end - start);
}

Parsed<std::string> TokenStream::expression_name() {
    auto expr = TRY(parse_ast());
    return display_name(expr);
}

// Shared loop of parse_keys and parse_items. After each expression, suffix reads what may follow
// it and stores that in the item; an error from it ends the list.
template <class Item, class Suffix> Parsed<std::vector<Item>> TokenStream::read_list(Suffix suffix) {
    std::vector<Item> items;
    while (!at_end()) {
        if (is_list_terminator(tokens_[pos_])) {
            break;
        }
        if (at(Kind::Comma)) {
            // Commas are skipped without counting them, so a doubled or trailing one adds no item.
            advance();
            continue;
        }
        auto expr = TRY(parse_ast());
        std::string name = display_name(expr);
        // A quoted text in a list names a field.
        if (const auto* str = std::get_if<dsl::expr::Str>(&expr.kind)) {
            // The new Field is built before the assignment replaces the Str that str points into;
            // str must not be used afterwards.
            expr.kind = dsl::expr::Field{str->text};
        }
        Item item;
        item.name = std::move(name);
        item.expr = std::move(expr);
        TRY(suffix(item));
        items.push_back(std::move(item));
    }
    // Also reached when a terminator or the end comes right after the keyword, so a returned list
    // has at least one item.
    if (items.empty()) {
        return std::unexpected(error::ParseError(error::Kind::ExpectedName));
    }
    return items;
}

Parsed<std::vector<KeyField>> TokenStream::parse_keys() {
    return read_list<KeyField>([this](KeyField& key) -> Parsed<void> {
        if (at(Kind::Desc) || at(Kind::D)) {
            key.descending = true;
            advance();
        } else if (at(Kind::Asc)) {
            // Ascending is what an unmarked key means, but the word must still be consumed or it
            // would stand where the next key is expected.
            advance();
        }
        return {};
    });
}

Parsed<std::vector<FieldItem>> TokenStream::parse_items() {
    return read_list<FieldItem>([this](FieldItem& item) -> Parsed<void> {
        if (!at(Kind::As)) {
            return {};
        }
        advance();
        // A bare keyword is refused as an alias; in quotes it arrives as one of these two kinds.
        if (at(Kind::StringLiteral) || at(Kind::Text)) {
            item.alias = tokens_[pos_].string();
            advance();
            return {};
        }
        return std::unexpected(error::ParseError(error::Kind::ExpectedName));
    });
}

// Copies the stream from token first on and shifts its positions to start at zero. The read
// position is not carried over. A first beyond the end gives no command tokens and an empty
// source, but keeps the final lexer token and the final offset that parse_ast and engine_error
// index.
TokenStream TokenStream::tail(std::size_t first) const {
    first = std::min(first, tokens_.size());
    const bool inside = first < tokens_.size();
    // Bytes, characters and lexer tokens each need their own base. In "é" TO x, where é takes two
    // bytes, tail(1) starts at byte 5, character 4 and lexer token 1.
    const std::size_t byte0 = inside ? spans_[first].start : source_.size();
    const std::size_t char0 = inside ? char_starts_[first] : char_offsets_.size() - 1;
    const std::size_t lexed0 = inside ? first_lexed_[first] : lexed_.size() - 1;
    const auto from = [first](const auto& all) {
        return std::vector(all.begin() + static_cast<std::ptrdiff_t>(first), all.end());
    };
    TokenStream out;
    out.source_ = source_.substr(byte0);
    out.tokens_ = from(tokens_);
    for (std::size_t i = first; i < spans_.size(); ++i) {
        out.spans_.push_back(ByteSpan{spans_[i].start - byte0, spans_[i].end - byte0});
        out.char_starts_.push_back(char_starts_[i] - char0);
        out.char_ends_.push_back(char_ends_[i] - char0);
        out.first_lexed_.push_back(first_lexed_[i] - lexed0);
    }
    for (std::size_t i = lexed0; i < lexed_.size(); ++i) {
        out.lexed_.push_back(dsl::Spanned{lexed_[i].token, lexed_[i].start - char0, lexed_[i].end - char0});
    }
    for (std::size_t i = char0; i < char_offsets_.size(); ++i) {
        out.char_offsets_.push_back(char_offsets_[i] - byte0);
    }
    return out;
}

// Text of tokens from up to but not including to, with the gaps between them. The view points into
// source_, so it must not outlive this stream.
std::string_view TokenStream::source_text(std::size_t from, std::size_t to) const {
    const std::size_t length = source_.size();
    const std::size_t start = from < spans_.size() ? spans_[from].start : length;
    // An empty or reversed range still yields the text of token from. A to beyond the last token
    // extends the text to the end of the source.
    const std::size_t last = to > from ? to - 1 : from;
    const std::size_t end = last < spans_.size() ? spans_[last].end : length;
    return std::string_view(source_).substr(start, end > start ? end - start : 0);
}

analytics::error::CommandError TokenStream::engine_error(std::string message) const {
    if (at_end()) {
        // At the end there is no token to mark, so the error gets an empty span just after the
        // last character.
        const std::size_t n = char_offsets_.size() - 1;
        return analytics::error::CommandError(std::move(message), n, n);
    }
    return analytics::error::CommandError(std::move(message), char_starts_[pos_], char_ends_[pos_]);
}

} // namespace analytics::commands
