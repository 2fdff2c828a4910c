#pragma once

#include <cstddef>
#include <expected>
#include <span>
#include <string_view>
#include <vector>

#include "analytics/lang/dsl/expr.hpp"
#include "analytics/lang/dsl/token.hpp"
#include "analytics/lang/error.hpp"

namespace analytics::dsl::parser {

using Result = std::expected<Expr, error::CommandError>;

// Recursive-descent reader of one expression. It stops at the first token that cannot continue the
// expression and leaves it current for the caller. The tokens (as `tokenize` makes them, ending in
// Eof) must outlive the parser.
class Parser {
  public:
    // Parentheses, argument lists, NOT and prefix minus may nest this deep, and a tree may be this
    // deep, so that neither reading nor later walks of a tree can exhaust the stack.
    static constexpr std::size_t max_nesting = 256;
    static constexpr std::size_t max_tree_depth = 1000;

    explicit Parser(std::span<const Spanned> tokens) : tokens_(tokens) {}

    Result parse_expr();
    Result parse_and();
    Result parse_not();
    Result parse_additive();
    Result parse_multiplicative();
    Result parse_unary();
    Result parse_primary();

    // The error for the current token: "Command ended early: {hint}" at the end of the text,
    // otherwise "Unexpected {token} — {hint}".
    error::CommandError unexpected(std::string_view hint) const;

    const Spanned& current() const;
    std::size_t position() const { return pos_; }

  private:
    void advance();
    bool at(token::Kind kind) const { return current().token.kind == kind; }
    // Records the depth of a node just made from operands of the given depths.
    std::expected<void, error::CommandError> deepen(std::size_t operand_depth);
    Result parse_call(std::string name, std::size_t start);
    // Operands joined by the operators `operator_of` recognises, grouped from the left.
    template <class OperatorOf> Result left_assoc(Result (Parser::*operand)(), OperatorOf operator_of);

    std::span<const Spanned> tokens_;
    std::size_t pos_ = 0;
    std::size_t nesting_ = 0;
    // Depth of the tree the last level function returned.
    std::size_t depth_ = 0;
};

} // namespace analytics::dsl::parser

namespace analytics::dsl {
using parser::Parser;
}
