#pragma once
// The binder turns a parsed expression into typed DuckDB SQL against the columns of a command's
// input table and the session's script variables. It never touches the database: the columns and
// variables are handed to it, and every failure names the stretch of command text it is about.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "analytics/lang/dsl/expr.hpp"
#include "analytics/lang/error.hpp"
#include "store/query.hpp"

namespace analytics::binder {

// The value type of a bound expression.
struct Ty {
    enum Value : std::uint8_t { Number, Text, Date, DateTime, Time, Bool, Unsupported };

    Value value = Unsupported;

    constexpr Ty() = default;
    constexpr Ty(Value v) : value(v) {} // NOLINT: a Ty is its value

    // The engine's type name of a column ("DECIMAL(18,2)", "TIMESTAMP WITH TIME ZONE") as a Ty.
    static Ty from_sql_type(std::string_view sql_type);

    // How messages name the type ("number", "date-time", "logical (true/false)").
    std::string_view display_name() const;
    bool date_like() const { return value == Date || value == DateTime; }

    constexpr bool operator==(const Ty&) const = default;
};

struct BExpr {
    std::string sql;
    // The column's stored name when the expression is a plain column reference.
    std::optional<std::string> name;
    dsl::Span span;
    Ty ty;
};

// A script variable: what the user sees, and the typed SQL literal that stands for it in SQL.
struct Variable {
    std::string display;
    std::string sql;
    Ty ty;

    bool operator==(const Variable&) const = default;
};

// Script variables by name. The binder looks a field up under its ASCII upper-case form.
using Variables = std::map<std::string, Variable>;
// Upper-case column name to the SQL text that stands for the column.
using Renames = std::map<std::string, std::string>;

using Bound = std::expected<BExpr, error::CommandError>;

class Binder {
  public:
    Binder(const std::vector<ColumnInfo>& columns, const Variables& variables,
           const Renames* renames = nullptr)
        : columns_(columns), variables_(variables), renames_(renames) {}

    Bound bind(const dsl::Expr& expr) const;
    // A computed value: a number with known decimal places is cast to a DECIMAL of that scale.
    Bound value(const dsl::Expr& expr) const;
    // `word` names the command or clause in the message ("TOTAL").
    Bound numeric(const dsl::Expr& expr, std::string_view word) const;
    // `word` is the clause ("IF", "WHILE").
    Bound condition(const dsl::Expr& expr, std::string_view word) const;
    // The value of a computed field: each pair is (value, condition), tried in order.
    Bound conditional(const std::vector<std::pair<dsl::Expr, dsl::Expr>>& pairs,
                      const std::optional<dsl::Expr>& fallback) const;
    // The decimal places the expression's result should keep, when they can be told.
    std::optional<std::uint32_t> decimals(const dsl::Expr& expr) const;

    // The column a written name refers to: exact spelling first, then ignoring ASCII case.
    const ColumnInfo* find_column(std::string_view name) const;

  private:
    Bound bind_field(const dsl::expr::Field& field, dsl::Span span) const;
    Bound bind_binary(const dsl::expr::Binary& binary, dsl::Span span) const;
    // Whether the expression's value is exact (integers and decimals, not reals), so that dividing
    // it can be exact too.
    bool exact(const dsl::Expr& expr) const;

    const std::vector<ColumnInfo>& columns_;
    const Variables& variables_;
    const Renames* renames_;
    // Set while binding a computed value, which is cast to its decimal places at the end: a division
    // of exact values is then carried out in decimals, so that an exact half rounds as a half.
    bool exact_division_ = false;
};

// Edit distance over characters (insertion, deletion, substitution each cost 1).
std::size_t levenshtein(std::string_view a, std::string_view b);

// The candidate closest to an unresolved name, when one is close enough for a hint.
std::optional<std::string> suggest(std::string_view name, const std::vector<std::string>& candidates);

// An unsigned 32-bit integer in decimal, with an optional leading "+".
std::optional<std::uint32_t> read_u32(std::string_view text);

} // namespace analytics::binder
