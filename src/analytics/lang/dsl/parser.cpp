/*
 * Builds an expression tree from tokens by recursive descent, with one method per level of
 * binding, from OR at the loosest through AND, NOT with comparison, sums, products and unary minus
 * to single operands. Parentheses and call arguments lead back to the top level. The methods share
 * the cursor, nesting_, which limits the recursion, and depth_, where each parsing method leaves
 * the height of the tree it returns so that its caller can limit the whole tree. The first error
 * ends the parse and is passed up.
 */
#include "analytics/lang/dsl/parser.hpp"

#include <algorithm>
#include <array>
#include <optional>

#include "analytics/lang/dsl/text.hpp"
#include "base/names.hpp"

namespace analytics::dsl::parser {
namespace {

using token::Kind;

constexpr std::string_view operand_hint = "expected a field or value";

// Words that cannot be read as a field or function where an operand is expected; a field with such
// a name is written in brackets.
constexpr std::array<std::string_view, 12> reserved_words = {
    "IF", "ON", "TO", "AS", "NEXT", "FIRST", "WHILE", "OTHER", "FIELDS", "RECORD", "PRESORT", "SUBTOTAL",
};

bool is_reserved(std::string_view word) {
    return std::any_of(reserved_words.begin(), reserved_words.end(),
                       [&](std::string_view r) { return names::equal_ignore_ascii_case(word, r); });
}

// Also serves as the test for a comparison: no value means that the token is not one.
std::optional<BinaryOp> comparison(Kind kind) {
    switch (kind) {
    case Kind::Eq:
        return BinaryOp::Eq;
    case Kind::Ne:
        return BinaryOp::Ne;
    case Kind::Lt:
        return BinaryOp::Lt;
    case Kind::Le:
        return BinaryOp::Le;
    case Kind::Gt:
        return BinaryOp::Gt;
    case Kind::Ge:
        return BinaryOp::Ge;
    default:
        return std::nullopt;
    }
}

// current() returns a reference, so an empty token list needs an object that outlives the call.
const Spanned end_of_nothing{token::Token(Kind::Eof), 0, 0};

// Counts one level of nesting for as long as it lives.
class Nest {
  public:
    // The destructor lowers the count on every way out of a method, early error returns included.
    explicit Nest(std::size_t& level) : level_(level) { ++level_; }
    ~Nest() { --level_; }
    Nest(const Nest&) = delete;
    Nest& operator=(const Nest&) = delete;

  private:
    std::size_t& level_;
};

std::string too_deep() {
    return "Expression is nested too deeply; split it into simpler steps (at most " +
           std::to_string(Parser::max_nesting) + " levels of parentheses, NOT or minus)";
}

} // namespace

const Spanned& Parser::current() const {
    if (tokens_.empty()) {
        return end_of_nothing;
    }
    // The index is held to the last token, so callers can look at the current token without a
    // bounds check.
    return tokens_[std::min(pos_, tokens_.size() - 1)];
}

// Stays on the last token, so reading on at the end sees that token again.
void Parser::advance() {
    if (!tokens_.empty() && pos_ < tokens_.size() - 1) {
        ++pos_;
    }
}

error::CommandError Parser::unexpected(std::string_view hint) const {
    const Spanned& tok = current();
    // At the end there is no text to mark, so the error gets an empty range.
    if (tok.token.kind == Kind::Eof) {
        return error::CommandError("Command ended early: " + std::string(hint), tok.start, tok.start);
    }
    return error::CommandError("Unexpected " + tok.token.describe() + " \u2014 " + std::string(hint),
                               tok.start, tok.end);
}

// Sets the height of a new node, one more than its tallest operand, and refuses it if it is too
// tall. The nesting limit can't do this alone: a+b+c+d has no nesting, yet its tree has height 4.
// The limit also bounds later recursive walks such as shift_spans.
std::expected<void, error::CommandError> Parser::deepen(std::size_t operand_depth) {
    depth_ = operand_depth + 1;
    if (depth_ > max_tree_depth) {
        return std::unexpected(error::CommandError(too_deep(), current().start, current().end));
    }
    return {};
}

// Each finished node becomes the left operand of the next, so 8-3-2 is read as (8-3)-2.
// operator_of names the operators of this level; any other token ends the loop and is left to the
// caller.
template <class OperatorOf> Result Parser::left_assoc(Result (Parser::*operand)(), OperatorOf operator_of) {
    auto left = TRY((this->*operand)());
    while (auto op = operator_of(current().token.kind)) {
        // Reading the right operand overwrites depth_, so the left height is saved first.
        const std::size_t left_depth = depth_;
        advance();
        auto right = TRY((this->*operand)());
        TRY(deepen(std::max(left_depth, depth_)));
        left = binary(*op, std::move(left), std::move(right));
    }
    return left;
}

Result Parser::parse_expr() {
    // Tested before the count is raised, so at most max_nesting levels are open at once. The
    // outermost expression takes one of them.
    if (nesting_ >= max_nesting) {
        return std::unexpected(error::CommandError(too_deep(), current().start, current().end));
    }
    Nest nest(nesting_);
    return left_assoc(&Parser::parse_and, [](Kind kind) {
        return kind == Kind::Or ? std::optional(BinaryOp::Or) : std::nullopt;
    });
}

Result Parser::parse_and() {
    return left_assoc(&Parser::parse_not, [](Kind kind) {
        return kind == Kind::And ? std::optional(BinaryOp::And) : std::nullopt;
    });
}

Result Parser::parse_not() {
    // The operand is read by this same method and so takes in a whole comparison: !a = b means !(a
    // = b), while !a & b means (!a) & b.
    if (at(Kind::Not)) {
        if (nesting_ >= max_nesting) {
            return std::unexpected(error::CommandError(too_deep(), current().start, current().end));
        }
        Nest nest(nesting_);
        const std::size_t start = current().start;
        advance();
        auto operand = TRY(parse_not());
        TRY(deepen(depth_));
        const Span span{start, operand.span.end};
        return Expr{expr::Unary{UnaryOp::Not, std::move(operand)}, span};
    }
    auto left = TRY(parse_additive());
    // One comparison at most: a second operator is left to the caller.
    if (auto op = comparison(current().token.kind)) {
        const std::size_t left_depth = depth_;
        advance();
        auto right = TRY(parse_additive());
        TRY(deepen(std::max(left_depth, depth_)));
        return binary(*op, std::move(left), std::move(right));
    }
    return left;
}

Result Parser::parse_additive() {
    return left_assoc(&Parser::parse_multiplicative, [](Kind kind) -> std::optional<BinaryOp> {
        if (kind == Kind::Plus) {
            return BinaryOp::Add;
        }
        return kind == Kind::Minus ? std::optional(BinaryOp::Sub) : std::nullopt;
    });
}

Result Parser::parse_multiplicative() {
    return left_assoc(&Parser::parse_unary, [](Kind kind) -> std::optional<BinaryOp> {
        if (kind == Kind::Star) {
            return BinaryOp::Mul;
        }
        return kind == Kind::Slash ? std::optional(BinaryOp::Div) : std::nullopt;
    });
}

// Minus binds tighter than the product level above it: -a*b is (-a)*b. A chain such as --a
// recurses once per sign, so each sign takes a nesting level.
Result Parser::parse_unary() {
    if (!at(Kind::Minus)) {
        return parse_primary();
    }
    if (nesting_ >= max_nesting) {
        return std::unexpected(error::CommandError(too_deep(), current().start, current().end));
    }
    Nest nest(nesting_);
    const std::size_t start = current().start;
    advance();
    auto operand = TRY(parse_unary());
    TRY(deepen(depth_));
    const Span span{start, operand.span.end};
    return Expr{expr::Unary{UnaryOp::Neg, std::move(operand)}, span};
}

Result Parser::parse_primary() {
    // The reference stays good after advance(), which moves only the cursor and leaves the tokens
    // in place.
    const Spanned& tok = current();
    const Span span{tok.start, tok.end};
    switch (tok.token.kind) {
    case Kind::Number:
        advance();
        depth_ = 1;
        return Expr{expr::Number{tok.token.text}, span};
    case Kind::Str:
        advance();
        depth_ = 1;
        return Expr{expr::Str{tok.token.text}, span};
    case Kind::Date:
        advance();
        depth_ = 1;
        return Expr{expr::Date{tok.token.text}, span};
    case Kind::DateTime:
        advance();
        depth_ = 1;
        return Expr{expr::DateTime{tok.token.text}, span};
    case Kind::QuotedIdent:
        advance();
        depth_ = 1;
        return Expr{expr::Field{tok.token.text}, span};
    case Kind::Ident: {
        if (is_reserved(tok.token.text)) {
            return std::unexpected(
                unexpected("expected a field or value (use [Name] for a field called like a keyword)"));
        }
        std::string name = tok.token.text;
        advance();
        // Tested before the truth words, so such a word followed by ( is read as a call. A
        // bracketed name has returned earlier and never becomes a call.
        if (at(Kind::LParen)) {
            return parse_call(std::move(name), span.start);
        }
        depth_ = 1;
        const std::string upper = text::ascii_upper(name);
        if (std::find(token::truth_words.begin(), token::truth_words.end(), upper) !=
            token::truth_words.end()) {
            // Only the first word of the list gives true; the others give false.
            return Expr{expr::Bool{upper == token::truth_words[0]}, span};
        }
        return Expr{expr::Field{std::move(name)}, span};
    }
    case Kind::LParen: {
        // No level is counted here, because parse_expr counts it. Testing first places the error
        // on the parenthesis itself.
        if (nesting_ >= max_nesting) {
            return std::unexpected(error::CommandError(too_deep(), tok.start, tok.end));
        }
        const std::size_t start = tok.start;
        advance();
        auto inner = TRY(parse_expr());
        if (!at(Kind::RParen)) {
            return std::unexpected(unexpected("missing closing )"));
        }
        // Parentheses get no node of their own, but the span grows to include them: (a+b)*c then
        // spans 0 to 7 and not 1 to 7.
        inner.span = Span{start, current().end};
        advance();
        return inner;
    }
    default:
        return std::unexpected(unexpected(operand_hint));
    }
}

Result Parser::parse_call(std::string name, std::size_t start) {
    if (nesting_ >= max_nesting) {
        return std::unexpected(error::CommandError(too_deep(), current().start, current().end));
    }
    // The call takes one level and an argument takes another in parse_expr, so f(x) on its own
    // uses three with the outermost expression.
    Nest nest(nesting_);
    advance(); // past "("
    std::vector<Expr> args;
    // Each argument overwrites depth_, so the greatest height is kept here. Without arguments it
    // stays 0 and the call has height 1.
    std::size_t deepest = 0;
    if (!at(Kind::RParen)) {
        while (true) {
            auto arg = TRY(parse_expr());
            deepest = std::max(deepest, depth_);
            args.push_back(std::move(arg));
            if (at(Kind::Comma)) {
                advance();
                // Another argument must follow a comma, so f(a,) fails in parse_expr.
                continue;
            }
            if (at(Kind::RParen)) {
                break;
            }
            return std::unexpected(
                unexpected("expected , or ) in " + text::unicode_upper(name) + "(\u2026)"));
        }
    }
    // Read while the cursor is still on the closing parenthesis, so the span of the call includes
    // it.
    const std::size_t end = current().end;
    advance(); // past ")"
    TRY(deepen(deepest));
    return Expr{expr::Call{std::move(name), std::move(args)}, Span{start, end}};
}

} // namespace analytics::dsl::parser
