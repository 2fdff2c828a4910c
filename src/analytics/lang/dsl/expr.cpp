/*
 * Builds binary nodes whose span covers both operands, and moves the spans of a whole tree by
 * recursing into its unary, binary and call nodes.
 */
#include "analytics/lang/dsl/expr.hpp"

#include <algorithm>

namespace analytics::dsl {

Expr binary(BinaryOp op, Expr left, Expr right) {
    // Operands at 4 to 5 and 8 to 11 give a node at 4 to 11.
    const Span span{std::min(left.span.start, right.span.start), std::max(left.span.end, right.span.end)};
    return Expr{expr::Binary{op, std::move(left), std::move(right)}, span};
}

void shift_spans(Expr& expr, std::size_t offset) {
    expr.span.start += offset;
    expr.span.end += offset;
    // The kinds not tested below have no child expressions, so moving their own span is enough.
    if (auto* unary = std::get_if<expr::Unary>(&expr.kind)) {
        shift_spans(*unary->expr, offset);
    } else if (auto* bin = std::get_if<expr::Binary>(&expr.kind)) {
        shift_spans(*bin->left, offset);
        shift_spans(*bin->right, offset);
    } else if (auto* call = std::get_if<expr::Call>(&expr.kind)) {
        for (auto& arg : call->args) {
            shift_spans(arg, offset);
        }
    }
}

} // namespace analytics::dsl
