#pragma once

// Compact text forms of tokens and trees, so that test tables can state whole results in one line.

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "analytics/lang/dsl/expr.hpp"
#include "analytics/lang/dsl/token.hpp"

namespace analytics::testing {

inline std::string render(const std::vector<dsl::Spanned>& tokens) {
    std::string out;
    for (const auto& t : tokens) {
        out += (out.empty() ? "" : " ") + t.token.debug() + "@" + std::to_string(t.start) + ".." +
               std::to_string(t.end);
    }
    return out;
}

inline const char* op_text(dsl::BinaryOp op) {
    static const char* const names[] = {"AND", "OR", "=", "<>", "<", "<=", ">", ">=", "+", "-", "*", "/"};
    return names[static_cast<int>(op)];
}

// Fields bare, numbers as lexed, texts in single quotes, dates in backquotes, every operator node
// in parentheses: a OR b AND c renders as (a OR (b AND c)).
inline std::string render(const dsl::Expr& e) {
    using namespace dsl::expr;
    if (auto* f = std::get_if<Field>(&e.kind)) {
        return f->name;
    }
    if (auto* n = std::get_if<Number>(&e.kind)) {
        return n->text;
    }
    if (auto* s = std::get_if<Str>(&e.kind)) {
        return "'" + s->text + "'";
    }
    if (auto* d = std::get_if<Date>(&e.kind)) {
        return "`" + d->text + "`";
    }
    if (auto* d = std::get_if<DateTime>(&e.kind)) {
        return "`" + d->text + "`";
    }
    if (auto* b = std::get_if<Bool>(&e.kind)) {
        return b->value ? "#true" : "#false";
    }
    if (auto* u = std::get_if<Unary>(&e.kind)) {
        return std::string(u->op == dsl::UnaryOp::Neg ? "(NEG " : "(NOT ") + render(*u->expr) + ")";
    }
    if (auto* b = std::get_if<Binary>(&e.kind)) {
        return "(" + render(*b->left) + " " + op_text(b->op) + " " + render(*b->right) + ")";
    }
    const auto& call = std::get<Call>(e.kind);
    std::string out = call.name + "(";
    for (std::size_t i = 0; i < call.args.size(); ++i) {
        out += (i ? ", " : "") + render(call.args[i]);
    }
    return out + ")";
}

// A test-name-safe form of a case's input, one to one so that names stay distinct: test runners list
// parameter values as part of the name. Blanks become '_', other bytes outside plain ASCII %XX.
inline std::string printable(std::string_view input) {
    static constexpr std::string_view kept = ".,:'()<>=!+*/&|-`\"";
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (char c : input) {
        const auto byte = static_cast<unsigned char>(c);
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (plain || kept.find(c) != std::string_view::npos) {
            out += c;
        } else if (c == ' ') {
            out += '_';
        } else {
            out += '%';
            out += hex[byte >> 4];
            out += hex[byte & 0xF];
        }
    }
    return out.empty() ? "(empty)" : out;
}

} // namespace analytics::testing
