#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace analytics::dsl {

// An owning pointer with value semantics: copying copies the pointee, so copying an expression
// copies the whole tree.
template <class T> class Box {
  public:
    Box(T value) : ptr_(std::make_unique<T>(std::move(value))) {}
    Box(const Box& other) : ptr_(std::make_unique<T>(*other.ptr_)) {}
    Box(Box&&) noexcept = default;
    Box& operator=(const Box& other) {
        if (this != &other) {
            ptr_ = std::make_unique<T>(*other.ptr_);
        }
        return *this;
    }
    Box& operator=(Box&&) noexcept = default;
    ~Box() = default;

    T& operator*() { return *ptr_; }
    const T& operator*() const { return *ptr_; }
    T* operator->() { return ptr_.get(); }
    const T* operator->() const { return ptr_.get(); }

    bool operator==(const Box& other) const { return *ptr_ == *other.ptr_; }

  private:
    std::unique_ptr<T> ptr_;
};

enum class UnaryOp : std::uint8_t { Neg, Not };
enum class BinaryOp : std::uint8_t { And, Or, Eq, Ne, Lt, Le, Gt, Ge, Add, Sub, Mul, Div };

// Character offsets into the command text, end exclusive.
struct Span {
    std::size_t start = 0;
    std::size_t end = 0;
    bool operator==(const Span&) const = default;
};

struct Expr;

namespace expr {
struct Field {
    std::string name; // as written: case and inner blanks kept, brackets removed
    bool operator==(const Field&) const = default;
};
struct Number {
    std::string text; // as lexed, a leading or trailing point included
    bool operator==(const Number&) const = default;
};
struct Str {
    std::string text;
    bool operator==(const Str&) const = default;
};
struct Date {
    std::string text; // YYYY-MM-DD
    bool operator==(const Date&) const = default;
};
struct DateTime {
    std::string text; // YYYY-MM-DD hh:mm:ss
    bool operator==(const DateTime&) const = default;
};
struct Bool {
    bool value = false;
    bool operator==(const Bool&) const = default;
};
struct Unary {
    UnaryOp op;
    Box<Expr> expr;
    bool operator==(const Unary&) const = default;
};
struct Binary {
    BinaryOp op;
    Box<Expr> left;
    Box<Expr> right;
    bool operator==(const Binary&) const = default;
};
struct Call {
    std::string name; // as written; resolving it is the binder's work
    std::vector<Expr> args;
    bool operator==(const Call&) const;
};
} // namespace expr

using ExprKind = std::variant<expr::Field, expr::Number, expr::Str, expr::Date, expr::DateTime, expr::Bool,
                              expr::Unary, expr::Binary, expr::Call>;

struct Expr {
    ExprKind kind;
    Span span;
    bool operator==(const Expr&) const = default;
};

inline bool expr::Call::operator==(const Call& other) const {
    return name == other.name && args == other.args;
}

// A Binary node spanning from the smaller start to the larger end of its operands.
Expr binary(BinaryOp op, Expr left, Expr right);

// Moves every place of the tree by `offset` characters, for trees read from a slice of a command.
void shift_spans(Expr& expr, std::size_t offset);

} // namespace analytics::dsl
