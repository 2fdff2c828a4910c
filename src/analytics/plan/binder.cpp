/*
 * Turns a parsed expression into SQL text with a type, checking operand types on the way up the
 * tree. bind does the recursive work; numeric and condition add a check on the type of the result,
 * while value and conditional also fix its decimal places. Those two run on a copy of the binder
 * with exact_division_ switched on, which lets bind_binary divide exact operands without reals.
 * The places come from a second walk over the same tree, decimals, so both walks must resolve
 * names alike: columns first, then variables.
 */
#include "analytics/plan/binder.hpp"

#include <algorithm>
#include <array>
#include <charconv>

#include "analytics/lang/dsl/text.hpp"
#include "analytics/plan/functions.hpp"
#include "base/names.hpp"
#include "base/text.hpp"
#include "base/unicode.hpp"
#include "db/types.hpp"

namespace analytics::binder {
namespace {

using dsl::BinaryOp;
using dsl::Expr;
using dsl::Span;
using error::CommandError;
namespace expr = dsl::expr;

std::string_view op_text(BinaryOp op) {
    // Indexed by the operator's number, so the order must follow the BinaryOp enum.
    static constexpr std::array<std::string_view, 12> texts = {
        "AND", "OR", "=", "<>", "<", "<=", ">", ">=", "+", "-", "*", "/"};
    return texts[static_cast<std::size_t>(op)];
}

bool is_comparison(BinaryOp op) {
    return op == BinaryOp::Eq || op == BinaryOp::Ne || op == BinaryOp::Lt || op == BinaryOp::Le ||
           op == BinaryOp::Gt || op == BinaryOp::Ge;
}

std::unexpected<CommandError> fail_at(std::string message, Span span) {
    return std::unexpected(CommandError(std::move(message), span.start, span.end));
}

// Places after the point of a number as written: "1.50" keeps 2, "1e3" none, "2.5E-1" 1.
std::uint32_t literal_places(std::string_view text) {
    const auto point = text.find('.');
    const auto exponent = text.find_first_of("eE");
    // A point after the exponent letter does not belong to the mantissa, so it counts as no
    // places.
    if (point == std::string_view::npos || (exponent != std::string_view::npos && exponent < point)) {
        return 0;
    }
    const auto end = exponent == std::string_view::npos ? text.size() : exponent;
    return static_cast<std::uint32_t>(
        dsl::text::decode(text.substr(point + 1, end - point - 1)).chars.size());
}

bool reads_as_double(std::string_view text) {
    double value = 0;
    // from_chars stops at the first character it can't use, so the end pointer must be checked
    // too: "1.2.3" reads as 1.2 and is refused for the rest.
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // A value too large for a double still reads (as infinity would), like the engine's own reading.
    return !text.empty() && ptr == text.data() + text.size() &&
           (ec == std::errc() || ec == std::errc::result_out_of_range);
}

// An empty value means that no fixed number of places is known, and it wins over any number: one
// such operand leaves the whole expression without fixed places.
std::optional<std::uint32_t> larger(std::optional<std::uint32_t> a, std::optional<std::uint32_t> b) {
    if (!a || !b) {
        return std::nullopt;
    }
    return std::max(*a, *b);
}

// The engine divides decimals as reals, which holds 37.55 / 2 = 18.775 as 18.77499...: here both
// operands are taken to ten places as whole numbers and divided as such, truncating the quotient at
// ten places. A quotient cut below the places kept is still rounded as the exact one would be.
std::string exact_quotient(std::string_view dividend, std::string_view divisor) {
    constexpr std::string_view unit = "10000000000";
    const auto whole = [&](std::string_view sql) {
        return text::format("CAST(CAST({} AS DECIMAL(38, 10)) * {} AS HUGEINT)", sql, unit);
    };
    // Dividing two scaled numbers cancels the scale, so the dividend is scaled a second time. For
    // 37.55 / 2, 375500000000 * 10000000000 // 20000000000 is 187750000000, and the last factor
    // brings it back to 18.775. NULLIF makes a zero divisor yield NULL.
    return text::format("(CAST(({} * {}) // NULLIF({}, 0) AS DECIMAL(38, 0)) * 0.0000000001)",
                        whole(dividend), unit, whole(divisor));
}

std::string decimal_cast(std::string_view sql, std::uint32_t places) {
    // The cap at 18 places leaves at least 20 of the 38 digits for the whole part.
    return text::format("CAST({} AS DECIMAL(38, {}))", sql, std::min<std::uint32_t>(places, 18));
}

} // namespace

Ty Ty::from_sql_type(std::string_view sql_type) {
    // Scripts have always met these spellings as unsupported, although the engine knows them: INT and
    // DATETIME are shorthands it never reports for a column, and UHUGEINT was never among the
    // language's numbers.
    static constexpr std::array<std::string_view, 3> refused = {"INT", "DATETIME", "UHUGEINT"};
    // This test must come before classify, whose answer would otherwise decide these names too.
    if (std::ranges::find(refused, text::ascii_upper(unicode::trim(sql_type))) != refused.end()) {
        return Unsupported;
    }
    const db::SqlType type = db::classify(sql_type);
    if (type.numeric()) {
        return Number;
    }
    switch (type.family) {
    case db::TypeFamily::text:
        return Text;
    case db::TypeFamily::date:
        return Date;
    case db::TypeFamily::timestamp:
        return DateTime;
    case db::TypeFamily::time:
        return Time;
    case db::TypeFamily::boolean:
        return Bool;
    default:
        // Lists, structs and the rest: a VARCHAR[] taken as text would answer LENGTH with its count
        // of elements.
        return Unsupported;
    }
}

std::string_view Ty::display_name() const {
    // Indexed by the type's number, so the order must follow the values of Ty.
    static constexpr std::array<std::string_view, 7> names = {
        "number", "text", "date", "date-time", "time", "logical (true/false)", "unsupported type"};
    return names[static_cast<std::size_t>(value)];
}

// Reads a whole number with an optional leading plus. A lone "+", a minus, a point or a space
// gives no value, and neither does 4294967296, which is one too large for 32 bits.
std::optional<std::uint32_t> read_u32(std::string_view text) {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    std::uint32_t value = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || ptr != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// Counts the insertions, deletions and substitutions that turn one text into the other, in
// characters rather than bytes. A single row of the usual table is kept and overwritten for each
// character of the left text.
std::size_t levenshtein(std::string_view a, std::string_view b) {
    const auto left = dsl::text::decode(a).chars;
    const auto right = dsl::text::decode(b).chars;
    std::vector<std::size_t> row(right.size() + 1);
    for (std::size_t j = 0; j <= right.size(); ++j) {
        // Before any left character is read, reaching the first j right characters takes j
        // insertions.
        row[j] = j;
    }
    for (std::size_t i = 1; i <= left.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= right.size(); ++j) {
            // row[j] still holds the previous row's value here. It is saved because the next
            // column needs it as its diagonal once this cell has been overwritten.
            const std::size_t above = row[j];
            const std::size_t substitution = diagonal + (left[i - 1] == right[j - 1] ? 0 : 1);
            row[j] = std::min({above + 1, row[j - 1] + 1, substitution});
            diagonal = above;
        }
    }
    return row[right.size()];
}

std::optional<std::string> suggest(std::string_view name, const std::vector<std::string>& candidates) {
    const std::string typed = text::ascii_lower(name);
    std::optional<std::string> best;
    std::size_t best_distance = 0;
    for (const auto& candidate : candidates) {
        const std::size_t distance = levenshtein(typed, text::ascii_lower(candidate));
        // A quarter of the candidate's length in bytes may differ, but at least two edits are
        // allowed: a name of 6 bytes allows 2, one of 12 allows 3.
        const std::size_t threshold = std::max<std::size_t>(candidate.size() / 4, 2);
        // The strict comparison keeps the earlier candidate on a tie, so the order of the list
        // matters.
        if (distance <= threshold && (!best || distance < best_distance)) {
            best = candidate;
            best_distance = distance;
        }
    }
    return best;
}

// Looks for the exact spelling first, so that columns differing only in letter case can each be
// reached; only then does case stop counting, and the first match wins. The result points into
// columns_ and is null when nothing matches.
const ColumnInfo* Binder::find_column(std::string_view name) const {
    for (const auto& column : columns_) {
        if (column.name == name) {
            return &column;
        }
    }
    for (const auto& column : columns_) {
        if (names::equal_ignore_ascii_case(column.name, name)) {
            return &column;
        }
    }
    return nullptr;
}

Bound Binder::bind_field(const expr::Field& field, Span span) const {
    // A column hides a variable of the same name.
    if (const ColumnInfo* column = find_column(field.name)) {
        std::string sql;
        if (renames_ != nullptr) {
            // The key is the column's own name in upper case, not the spelling in the command. An
            // empty replacement counts as none and falls through to the quoted name.
            if (auto it = renames_->find(text::ascii_upper(column->name)); it != renames_->end()) {
                sql = it->second;
            }
        }
        if (sql.empty()) {
            sql = names::quote_ident(column->name);
        }
        return BExpr{std::move(sql), column->name, span, Ty::from_sql_type(column->sql_type)};
    }
    // A variable is put in as its ready SQL and gets no name, since the result is not a column.
    if (auto it = variables_.find(text::ascii_upper(field.name)); it != variables_.end()) {
        return BExpr{it->second.sql, std::nullopt, span, it->second.ty};
    }
    std::vector<std::string> candidates;
    candidates.reserve(columns_.size() + variables_.size());
    // Columns go in before variables, so a column wins when both are equally close to the typed
    // name.
    for (const auto& column : columns_) {
        candidates.push_back(column.name);
    }
    for (const auto& [variable, unused] : variables_) {
        candidates.push_back(variable);
    }
    std::string suggestion;
    std::string brackets;
    if (auto near = suggest(field.name, candidates)) {
        suggestion = text::format(". Did you mean '{}'?", *near);
    } else if (field.name.find(' ') == std::string::npos) {
        brackets = " (field names with spaces go in brackets: [Txn Date])";
    }
    return fail_at(text::format("Unknown field or variable '{}'{}{}", field.name, suggestion, brackets),
                   span);
}

// Binds the left operand before the right, so with errors in both the left one is reported. Each
// result is wrapped in parentheses, which keeps the tree's grouping whatever precedence SQL gives
// the operators.
Bound Binder::bind_binary(const expr::Binary& binary, Span span) const {
    auto left = TRY(bind(*binary.left));
    auto right = TRY(bind(*binary.right));
    const Ty l = left.ty;
    const Ty r = right.ty;
    const BinaryOp op = binary.op;
    const std::string_view sym = op_text(op);
    if (is_comparison(op)) {
        // A date and a date-time may be compared with each other; otherwise both sides need the
        // same type.
        if (l == r || (l.date_like() && r.date_like())) {
            return BExpr{text::format("({} {} {})", left.sql, sym, right.sql), std::nullopt, span, Ty::Bool};
        }
        const bool date_vs_text = (l.date_like() && r == Ty::Text) || (r.date_like() && l == Ty::Text);
        const std::string_view hint =
            date_vs_text ? " \u2014 write dates as `YYYYMMDD`, e.g. `20240131`" : "";
        return fail_at(text::format("Can't compare {} with {}{}", l.display_name(), r.display_name(), hint),
                       span);
    }
    if (op == BinaryOp::And || op == BinaryOp::Or) {
        if (l != Ty::Bool) {
            // The error marks the offending operand alone, not the whole condition.
            return fail_at(text::format("AND/OR join conditions, but this is {}", l.display_name()),
                           left.span);
        }
        if (r != Ty::Bool) {
            return fail_at(text::format("AND/OR join conditions, but this is {}", r.display_name()),
                           right.span);
        }
        return BExpr{text::format("({} {} {})", left.sql, sym, right.sql), std::nullopt, span, Ty::Bool};
    }
    if (l == Ty::Number && r == Ty::Number) {
        if (op == BinaryOp::Div) {
            // Exact division needs the mode that value and conditional switch on as well as two
            // exact operands. Elsewhere the plain division below is used, which also yields NULL
            // for a zero divisor.
            if (exact_division_ && exact(*binary.left) && exact(*binary.right)) {
                return BExpr{exact_quotient(left.sql, right.sql), std::nullopt, span, Ty::Number};
            }
            return BExpr{text::format("({} / NULLIF({}, 0))", left.sql, right.sql), std::nullopt, span,
                         Ty::Number};
        }
        return BExpr{text::format("({} {} {})", left.sql, sym, right.sql), std::nullopt, span, Ty::Number};
    }
    if (op == BinaryOp::Add && l == Ty::Text && r == Ty::Text) {
        return BExpr{text::format("({} || {})", left.sql, right.sql), std::nullopt, span, Ty::Text};
    }
    // Only a date on the left can be shifted by a number: 1 + date and a date-time plus a number
    // both end in the error below. The cast is there because the amount may be a decimal.
    if ((op == BinaryOp::Add || op == BinaryOp::Sub) && l == Ty::Date && r == Ty::Number) {
        return BExpr{text::format("({} {} CAST({} AS INTEGER))", left.sql, sym, right.sql), std::nullopt,
                     span, Ty::Date};
    }
    if (op == BinaryOp::Sub && l == Ty::Date && r == Ty::Date) {
        return BExpr{text::format("({} - {})", left.sql, right.sql), std::nullopt, span, Ty::Number};
    }
    return fail_at(text::format("Can't use {} with {} and {}", sym, l.display_name(), r.display_name()),
                   span);
}

// Tries the kinds of expression in turn and recurses into operands and arguments, so its stack use
// grows with the depth of the tree; the parser's max_tree_depth bounds that for parsed text.
Bound Binder::bind(const Expr& e) const {
    const Span span = e.span;
    if (const auto* field = std::get_if<expr::Field>(&e.kind)) {
        return bind_field(*field, span);
    }
    if (const auto* number = std::get_if<expr::Number>(&e.kind)) {
        // The literal goes into the SQL as written, so it has to read as one whole number first.
        if (!reads_as_double(number->text)) {
            return fail_at(text::format("'{}' is not a valid number", number->text), span);
        }
        return BExpr{number->text, std::nullopt, span, Ty::Number};
    }
    if (const auto* str = std::get_if<expr::Str>(&e.kind)) {
        return BExpr{names::quote_literal(str->text), std::nullopt, span, Ty::Text};
    }
    if (const auto* date = std::get_if<expr::Date>(&e.kind)) {
        return BExpr{"DATE " + names::quote_literal(date->text), std::nullopt, span, Ty::Date};
    }
    if (const auto* stamp = std::get_if<expr::DateTime>(&e.kind)) {
        return BExpr{"TIMESTAMP " + names::quote_literal(stamp->text), std::nullopt, span, Ty::DateTime};
    }
    if (const auto* flag = std::get_if<expr::Bool>(&e.kind)) {
        return BExpr{flag->value ? "TRUE" : "FALSE", std::nullopt, span, Ty::Bool};
    }
    if (const auto* unary = std::get_if<expr::Unary>(&e.kind)) {
        auto operand = TRY(bind(*unary->expr));
        if (unary->op == dsl::UnaryOp::Neg) {
            if (operand.ty != Ty::Number) {
                return fail_at(text::format("Can't make {} negative", operand.ty.display_name()), span);
            }
            // The parentheses also keep two minus signs apart: negating -5 gives (-(-5)), while a
            // bare --5 would start an SQL comment.
            return BExpr{"(-" + operand.sql + ")", std::nullopt, span, Ty::Number};
        }
        if (operand.ty != Ty::Bool) {
            return fail_at(text::format("NOT needs a condition, not {}", operand.ty.display_name()), span);
        }
        return BExpr{"(NOT " + operand.sql + ")", std::nullopt, span, Ty::Bool};
    }
    if (const auto* binary = std::get_if<expr::Binary>(&e.kind)) {
        return bind_binary(*binary, span);
    }
    // A new kind of expression without a branch above would make this std::get throw.
    const auto& call = std::get<expr::Call>(e.kind);
    std::vector<BExpr> args;
    args.reserve(call.args.size());
    for (const auto& arg : call.args) {
        // The first argument that fails ends the call, so bind_call receives only arguments that
        // bound.
        auto bound = TRY(bind(arg));
        args.push_back(std::move(bound));
    }
    return functions::bind_call(call.name, std::move(args), span);
}

Bound Binder::value(const Expr& e) const {
    // The method is const, so the mode is set on a copy. The copy takes the other path, which
    // makes this recursion one step deep.
    if (!exact_division_) {
        Binder exact = *this;
        exact.exact_division_ = true;
        return exact.value(e);
    }
    auto bound = TRY(bind(e));
    if (bound.ty == Ty::Unsupported) {
        return fail_at("This value has an unsupported type; convert it first", e.span);
    }
    if (bound.ty == Ty::Number) {
        // For 37.55 / 2 the larger operand scale is 2, so the exact quotient 18.775 is cast to two
        // places. A value without fixed places, such as a floating column, keeps its SQL and its
        // name.
        if (auto places = decimals(e)) {
            bound.sql = decimal_cast(bound.sql, *places);
            // After the cast the SQL is no longer the bare column, so it gives up the column's
            // name.
            bound.name.reset();
        }
    }
    return bound;
}

// Works on bind, not value, so a plain column keeps its name and gets no cast to fixed places. An
// error from bind passes through unchanged.
Bound Binder::numeric(const Expr& e, std::string_view word) const {
    auto bound = bind(e);
    if (bound && bound->ty != Ty::Number) {
        return fail_at(
            text::format("{} needs a number field, but this is {}", word, bound->ty.display_name()), e.span);
    }
    return bound;
}

Bound Binder::condition(const Expr& e, std::string_view word) const {
    auto bound = bind(e);
    if (bound && bound->ty != Ty::Bool) {
        return fail_at(
            text::format("{} needs a condition (true/false), but this is {}. Example: {} Amount > 1000", word,
                         bound->ty.display_name(), word),
            e.span);
    }
    return bound;
}

// Builds a CASE from pairs of a value and the condition under which it applies; the first
// condition that holds decides. Without a fallback there is no ELSE, so a row that meets no
// condition gets NULL.
Bound Binder::conditional(const std::vector<std::pair<Expr, Expr>>& pairs,
                          const std::optional<Expr>& fallback) const {
    if (!exact_division_) {
        Binder exact = *this;
        exact.exact_division_ = true;
        return exact.conditional(pairs, fallback);
    }
    // Without conditions there is nothing to choose, so the fallback alone is the value.
    if (pairs.empty()) {
        if (fallback) {
            return value(*fallback);
        }
        return std::unexpected(CommandError("A computed field needs a value", 0, 0));
    }
    // Pointers into the caller's expressions, in the order of the values below. The fallback comes
    // last, which is why the ELSE branch uses the last index.
    std::vector<const Expr*> sources;
    for (const auto& pair : pairs) {
        sources.push_back(&pair.first);
    }
    if (fallback) {
        sources.push_back(&*fallback);
    }
    std::vector<BExpr> values;
    for (const Expr* source : sources) {
        auto bound = TRY(value(*source));
        values.push_back(std::move(bound));
    }
    const Ty first = values.front().ty;
    for (const auto& v : values) {
        // Dates and date-times may be mixed; the result then takes the type of the first value.
        if (v.ty != first && !(first.date_like() && v.ty.date_like())) {
            return fail_at(
                text::format("Every value must be the same type: this is {}, but the first value is {}",
                             v.ty.display_name(), first.display_name()),
                v.span);
        }
    }
    std::optional<std::uint32_t> places;
    if (first == Ty::Number) {
        places = 0;
        for (const Expr* source : sources) {
            // 1.5 and 2.25 give 2 places. A single value without fixed places empties the result,
            // and then each branch uses the SQL that value made for it.
            places = larger(places, decimals(*source));
        }
    }
    // The engine unites DECIMAL(38, 2) with DECIMAL(38, 0) into a type without decimals, so every
    // value is cast to the common scale rather than its own.
    const auto branch = [&](std::size_t i) {
        // Binds again to get the SQL without the cast value has added. 1 / 3 alone has 0 places
        // and would already be cut to 0; taken from here beside 2.25 it becomes 0.33. The same
        // source has bound before, so the result is there to dereference.
        return places ? decimal_cast(bind(*sources[i])->sql, *places) : values[i].sql;
    };
    std::string sql = "CASE";
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        // Conditions are bound after all the values, so an error in a value is reported ahead of
        // one in a condition.
        auto test = TRY(condition(pairs[i].second, "IF"));
        sql += text::format(" WHEN {} THEN {}", test.sql, branch(i));
    }
    if (fallback) {
        sql += text::format(" ELSE {}", branch(values.size() - 1));
    }
    sql += " END";
    if (places) {
        // The outer cast gives the whole CASE the common scale, whatever type the engine derives
        // from its branches.
        sql = decimal_cast(sql, *places);
    }
    return BExpr{std::move(sql), std::nullopt, values.front().span, first};
}

// Tells whether a number is built only from non-floating columns and literals without an exponent,
// joined by arithmetic. Calls and variables count as inexact, so Amount / 2 can qualify on a
// decimal column while ABS(Amount) / 2 does not.
bool Binder::exact(const Expr& e) const {
    if (const auto* field = std::get_if<expr::Field>(&e.kind)) {
        const ColumnInfo* column = find_column(field->name);
        return column != nullptr && Ty::from_sql_type(column->sql_type) == Ty::Number &&
               db::classify(column->sql_type).family != db::TypeFamily::floating;
    }
    if (const auto* number = std::get_if<expr::Number>(&e.kind)) {
        return number->text.find_first_of("eE") == std::string::npos;
    }
    if (const auto* unary = std::get_if<expr::Unary>(&e.kind)) {
        return unary->op == dsl::UnaryOp::Neg && exact(*unary->expr);
    }
    if (const auto* binary = std::get_if<expr::Binary>(&e.kind)) {
        const BinaryOp op = binary->op;
        return (op == BinaryOp::Add || op == BinaryOp::Sub || op == BinaryOp::Mul || op == BinaryOp::Div) &&
               exact(*binary->left) && exact(*binary->right);
    }
    return false;
}

// Finds how many places a numeric result keeps; no value means that it should not be cast. The
// caller binds the expression first, so names and types have already been checked when this runs.
std::optional<std::uint32_t> Binder::decimals(const Expr& e) const {
    if (const auto* field = std::get_if<expr::Field>(&e.kind)) {
        if (const ColumnInfo* column = find_column(field->name)) {
            const db::SqlType type = db::classify(column->sql_type);
            if (type.family == db::TypeFamily::decimal) {
                // A decimal column keeps its declared scale: DECIMAL(12, 2) gives 2.
                return static_cast<std::uint32_t>(type.scale);
            }
            // A real keeps no fixed places, and a name the engine would not write gives no reading.
            if (type.family == db::TypeFamily::floating || type.family == db::TypeFamily::other) {
                return std::nullopt;
            }
            return 0;
        }
        if (auto it = variables_.find(text::ascii_upper(field->name)); it != variables_.end()) {
            if (it->second.ty != Ty::Number) {
                return 0;
            }
            // A variable's places are read from its displayed text, counting digits after the
            // point up to the first other character: "12.50" gives 2.
            const std::string& display = it->second.display;
            const auto point = display.find('.');
            if (point == std::string::npos) {
                return 0;
            }
            std::uint32_t digits = 0;
            for (std::size_t i = point + 1; i < display.size() && display[i] >= '0' && display[i] <= '9';
                 ++i) {
                ++digits;
            }
            return digits;
        }
        return 0;
    }
    if (const auto* number = std::get_if<expr::Number>(&e.kind)) {
        return literal_places(number->text);
    }
    if (const auto* unary = std::get_if<expr::Unary>(&e.kind)) {
        return decimals(*unary->expr);
    }
    if (const auto* binary = std::get_if<expr::Binary>(&e.kind)) {
        // This holds for every operator, products and quotients included: 1.5 * 2.25 keeps 2
        // places, not the 3 of the full product, and 1 / 3 keeps none.
        return larger(decimals(*binary->left), decimals(*binary->right));
    }
    if (const auto* call = std::get_if<expr::Call>(&e.kind)) {
        const std::string name = text::ascii_upper(call->name);
        if (name == "DEC" || name == "VALUE") {
            if (call->args.size() >= 2) {
                // The places are known only when the second argument is a literal whole number. A
                // computed one, or one such as 2.5, leaves the result without fixed places.
                if (const auto* places = std::get_if<expr::Number>(&call->args[1].kind)) {
                    return read_u32(places->text);
                }
            }
            return std::nullopt;
        }
        if (name == "ABS" || name == "MOD" || name == "MAXIMUM" || name == "MINIMUM") {
            // The result keeps as many places as the widest argument, or no fixed places if one
            // argument has none.
            std::optional<std::uint32_t> places = 0;
            for (const auto& arg : call->args) {
                places = larger(places, decimals(arg));
            }
            return places;
        }
        // A number from another function counts as having no places, so value casts it to a whole
        // number.
        return 0;
    }
    return 0; // text, date, date-time and logical literals
}

} // namespace analytics::binder
