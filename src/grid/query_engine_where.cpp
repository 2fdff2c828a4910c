// The query model's filters, filter tree, search and sort as SQL text with bound parameters.
#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <utility>

#include "base/names.hpp"
#include "base/text.hpp"
#include "base/unicode.hpp"
#include "db/types.hpp"
#include "grid/query_engine.hpp"

namespace query_engine {

namespace {

// In the SQL this reads ESCAPE '\'. It goes with the patterns built through escape_like and makes
// their backslashes escape signs instead of characters to match.
constexpr std::string_view escape_clause = " ESCAPE '\\'";

// Narrower than is_text_column, which also counts nested types and columns with no known type as
// text.
bool is_varchar(const ColumnInfo& column) {
    return db::classify(column.sql_type).family == db::TypeFamily::text;
}

// The column as text. A column that only counts as text (a list, a struct, an enum) is rendered
// first: lower() and text comparisons are not defined on those types.
std::string text_expr(const ColumnInfo& column) {
    const std::string q = names::quote_ident(column.name);
    return is_varchar(column) ? q : text::format("CAST({} AS VARCHAR)", q);
}

// Makes the LIKE wildcards in user text match themselves: "50%_a" becomes "50\%\_a". The backslash
// is escaped too, or one typed by the user would swallow the character after it.
std::string escape_like(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 8);
    for (char c : text) {
        if (c == '\\' || c == '%' || c == '_') {
            out.push_back('\\');
        }
        out.push_back(c);
    }
    return out;
}

Error not_valid(std::string_view value, const ColumnInfo& column) {
    return Error{
        text::format("'{}' is not a valid {} value for column '{}'", value, column.sql_type, column.name)};
}

// --- exact comparison of typed values ----------------------------------------------------------
//
// Casting text to an integer or decimal type rounds ("12.5" becomes 13 as a BIGINT, "1.239" becomes
// 1.24 as a DECIMAL(18,2)), so the comparison would be with a value the user never typed. Such a
// value is compared with the column in a decimal type that holds both exactly; when none can, the
// value is refused.

constexpr int widest_decimal = 38;

// Digits before and after the decimal point: a DECIMAL(18,2) has 16 and 2.
struct ExactNumeric {
    int integer_digits;
    int scale;
};

// Empty for types outside the integer and decimal families, such as floating point numbers or
// dates. compare_type then tests the cast and compares in the column's own type.
std::optional<ExactNumeric> exact_numeric(std::string_view sql_type) {
    const db::SqlType type = db::classify(sql_type);
    if (type.family != db::TypeFamily::integer && type.family != db::TypeFamily::decimal) {
        return std::nullopt;
    }
    return ExactNumeric{type.width - type.scale, type.scale};
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Fraction digits a plain decimal number needs ("12.50" needs 1, "1e-3" needs 3, "1.5e1" none).
// Anything else (hexadecimal, digit separators, words) is left to the engine's cast.
std::optional<int> decimal_scale(std::string_view number) {
    while (!number.empty() && is_space(number.front())) {
        number.remove_prefix(1);
    }
    while (!number.empty() && is_space(number.back())) {
        number.remove_suffix(1);
    }
    if (!number.empty() && (number.front() == '+' || number.front() == '-')) {
        number.remove_prefix(1);
    }
    // Holds the digits from both sides of the point, while `fraction` counts those after it:
    // "12.50" gives "1250" and 2.
    std::string digits;
    int fraction = 0;
    bool point = false;
    std::size_t i = 0;
    for (; i < number.size(); ++i) {
        const char c = number[i];
        if (c >= '0' && c <= '9') {
            digits.push_back(c);
            fraction += point ? 1 : 0;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    // Covers empty text, a lone sign or point, and words.
    if (digits.empty()) {
        return std::nullopt;
    }
    long exponent = 0;
    if (i < number.size()) {
        if (number[i] != 'e' && number[i] != 'E') {
            return std::nullopt;
        }
        // std::from_chars takes a minus sign but not a plus, so "1e+3" needs its plus removed
        // first.
        std::string_view rest = number.substr(i + 1);
        if (!rest.empty() && rest.front() == '+') {
            rest.remove_prefix(1);
        }
        auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), exponent);
        if (rest.empty() || end != rest.data() + rest.size()) {
            return std::nullopt;
        }
        if (ec != std::errc()) {
            exponent = rest.front() == '-' ? -100000 : 100000;
        }
    }
    // Trailing zeros need no scale: "1250" with fraction 2 becomes "125" with fraction 1. The
    // count may go below zero, as for "1500", which ends as "15" with -2.
    while (!digits.empty() && digits.back() == '0') {
        digits.pop_back();
        --fraction;
    }
    // The number is zero however it was written, so its exponent has no effect either.
    if (digits.empty()) {
        return 0;
    }
    // "1e-3" gives 0 - (-3) = 3 and "1.5e1" gives 1 - 1 = 0. The clamp keeps the value within an
    // int, and its upper end is far beyond widest_decimal, so compare_type refuses such a number.
    const long scale = static_cast<long>(fraction) - exponent;
    return static_cast<int>(std::clamp<long>(scale, 0, 1000));
}

// The type in which the column and these operands compare exactly. Every operand is first tested
// against the column's own type, so a value of the wrong form is refused before anything runs.
Result<std::string> compare_type(db::Connection& conn, const ColumnInfo& column,
                                 const std::vector<std::string>& operands) {
    const auto numeric = exact_numeric(column.sql_type);
    int scale = numeric ? numeric->scale : 0;
    for (const auto& operand : operands) {
        // Runs for non-numeric columns as well; the scale work after it concerns integers and
        // decimals.
        TRY(check_castable(conn, operand, column));
        if (!numeric) {
            continue;
        }
        // An operand that decimal_scale can't read, but that passed the cast test, asks for no
        // extra scale.
        const auto needed = decimal_scale(operand);
        if (needed && *needed > numeric->scale) {
            // The integer digits must stay whole or the column itself would not fit. A
            // DECIMAL(38,10) has 28 of them, so an operand needing 11 fraction digits is refused:
            // 28 + 11 = 39.
            if (numeric->integer_digits + *needed > widest_decimal) {
                return std::unexpected(not_valid(operand, column));
            }
            // All operands share one type, so the largest scale wins. For a DECIMAL(18,2) column,
            // "1.239" and "5" give DECIMAL(38,3).
            scale = std::max(scale, *needed);
        }
    }
    // Returning the column's own type name lets typed_lhs use the column without a cast.
    if (!numeric || scale == numeric->scale) {
        return column.sql_type;
    }
    return text::format("DECIMAL({},{})", widest_decimal, scale);
}

// The typed column as it is compared in `type`.
std::string typed_lhs(const ColumnInfo& column, const std::string& type) {
    const std::string q = names::quote_ident(column.name);
    return type == column.sql_type ? q : text::format("CAST({} AS {})", q, type);
}

// Adds the value and returns its placeholder in one step. Parameters are positional, so callers
// must put the returned texts into the SQL in the order of these calls.
std::string bind_cast(std::vector<Param>& params, std::string value, const std::string& type) {
    params.emplace_back(std::move(value));
    return text::format("CAST(? AS {})", type);
}

// --- leaves -------------------------------------------------------------------------------------

std::string_view comparison_text(Operator op) {
    switch (op) {
    case Operator::Gt:
        return ">";
    case Operator::Gte:
        return ">=";
    case Operator::Lt:
        return "<";
    case Operator::Lte:
        return "<=";
    // Stands for Eq. filter_sql writes the <> of Neq itself.
    default:
        return "=";
    }
}

std::string_view comparison_text(FilterOp op) {
    switch (op) {
    case FilterOp::Eq:
        return "=";
    case FilterOp::Ne:
        return "<>";
    case FilterOp::Gt:
        return ">";
    case FilterOp::Lt:
        return "<";
    case FilterOp::Ge:
        return ">=";
    case FilterOp::Le:
        return "<=";
    // Contains has no comparison sign; simple_filter_sql turns it into ILIKE before it asks for
    // one.
    case FilterOp::Contains:
        return "";
    }
    return "";
}

Error needs_value(std::string_view label, const ColumnInfo& column) {
    return Error{text::format("Filter '{}' on '{}' needs a value", label, column.name)};
}

// The left side and the bound operands of a comparison, a range or a list.
struct Compared {
    std::string lhs;
    // SQL placeholders, one per operand and in operand order. The values themselves are in the
    // parameter list.
    std::vector<std::string> bound;
};

Result<Compared> compare_operands(db::Connection& conn, const ColumnInfo& column,
                                  std::vector<std::string> operands, std::vector<Param>& params) {
    Compared out;
    // Lowering both sides makes text comparisons ignore case. Text operands need no cast test, so
    // this branch can't fail.
    if (is_text_column(column)) {
        out.lhs = text::format("lower({})", text_expr(column));
        for (auto& operand : operands) {
            params.emplace_back(std::move(operand));
            out.bound.emplace_back("lower(?)");
        }
        return out;
    }
    // The type is settled before anything is bound, so a refused operand leaves `params` as it
    // was.
    auto type = TRY(compare_type(conn, column, operands));
    out.lhs = typed_lhs(column, type);
    for (auto& operand : operands) {
        out.bound.push_back(bind_cast(params, std::move(operand), type));
    }
    return out;
}

Result<std::string> text_match(const Filter& filter, const ColumnInfo& column,
                               const std::optional<std::string>& value, std::vector<Param>& params) {
    // An empty value would give the pattern "%%", which matches every row that isn't NULL.
    if (!value || value->empty()) {
        return std::unexpected(needs_value("text match", column));
    }
    // The cast lets a text match work on a column of another type, such as finding "12" in
    // numbers.
    const std::string cast = text::format("CAST({} AS VARCHAR)", names::quote_ident(column.name));
    // Escaping comes before the outer % signs are added, otherwise those would lose their wildcard
    // meaning.
    const std::string escaped = escape_like(*value);
    switch (filter.op) {
    case Operator::StartsWith:
        params.emplace_back(escaped + "%");
        break;
    case Operator::EndsWith:
        params.emplace_back("%" + escaped);
        break;
    default:
        params.emplace_back("%" + escaped + "%");
        break;
    }
    // NULL NOT ILIKE a pattern is NULL, which WHERE treats as no match. The extra test keeps rows
    // without a value, since they don't contain the text.
    if (filter.op == Operator::NotContains) {
        return text::format("({} IS NULL OR {} NOT ILIKE ?{})", names::quote_ident(column.name), cast,
                            escape_clause);
    }
    return text::format("{} ILIKE ?{}", cast, escape_clause);
}

} // namespace

// --- public helpers -------------------------------------------------------------------------------

Result<ColumnInfo> find_column(const std::vector<ColumnInfo>& columns, std::string_view name) {
    // The exact pass comes first so that, where two names differ in case alone, each can still be
    // reached by its own spelling. The second pass takes the first match in column order.
    for (const auto& column : columns) {
        if (column.name == name) {
            return column;
        }
    }
    for (const auto& column : columns) {
        if (names::equal_ignore_ascii_case(column.name, name)) {
            return column;
        }
    }
    return fail(text::format("Unknown column '{}'", name));
}

bool is_text_column(const ColumnInfo& column) {
    // An unknown type counts as text, so no cast is built from an empty type name.
    if (is_varchar(column) || column.sql_type.empty()) {
        return true;
    }
    // A character outside plain type names marks a type that is compared as text: the brackets of
    // "INTEGER[]" do so, while "DECIMAL(18,2)" passes as an ordinary type.
    return std::any_of(column.sql_type.begin(), column.sql_type.end(), [](char c) {
        // std::isalnum is undefined for negative values, which a plain char may hold. The 0x80
        // limit keeps letters of the current locale from counting.
        const auto u = static_cast<unsigned char>(c);
        return !(std::isalnum(u) && u < 0x80) && c != ' ' && c != '(' && c != ')' && c != ',' && c != '_';
    });
}

// The pattern for "contains this text": "50%" becomes "%50\%%". It must be used together with
// escape_clause.
std::string like_pattern(std::string_view text) { return "%" + escape_like(text) + "%"; }

std::optional<std::string> literal(const nlohmann::json& value) {
    if (value.is_null()) {
        return std::nullopt;
    }
    // dump() would put quotes around a string and escape its content.
    if (value.is_string()) {
        return value.get<std::string>();
    }
    if (value.is_number_float()) {
        return json::float_text(value.get<double>());
    }
    // Integers and booleans become their JSON text, such as 5 or true; arrays and objects end up
    // here as well.
    return value.dump();
}

// Blank text becomes no search. build_where tests just whether a search is present, so an empty
// string would reach it as the pattern "%%".
std::optional<std::string> trimmed_search(const std::optional<std::string>& search) {
    if (!search) {
        return std::nullopt;
    }
    const std::string_view rest = unicode::trim(*search);
    if (rest.empty()) {
        return std::nullopt;
    }
    return std::string(rest);
}

Result<> check_castable(db::Connection& conn, std::string_view value, const ColumnInfo& column) {
    // Lets the engine judge the value by running its own cast on it, without reading the table.
    // The type name is part of the SQL text, while the value is bound.
    auto stmt = conn.prepare(text::format("SELECT CAST(? AS {})", column.sql_type));
    // A failure at any of the three steps is reported as an invalid value, so the engine's own
    // message is not passed on.
    if (!stmt || !stmt->bind(1, value) || !stmt->execute()) {
        return std::unexpected(not_valid(value, column));
    }
    return {};
}

// --- the filter tree --------------------------------------------------------------------------------

Result<std::string> filter_sql(db::Connection& conn, const std::vector<ColumnInfo>& columns,
                               const Filter& filter, std::vector<Param>& params) {
    auto found = TRY(find_column(columns, filter.column));
    const ColumnInfo& column = found;
    const std::string q = names::quote_ident(column.name);
    const std::optional<std::string> value = literal(filter.value);
    std::vector<std::string> list;
    if (filter.values) {
        for (const auto& element : *filter.values) {
            // JSON nulls are dropped. A NULL inside NOT IN would keep the test from being true for
            // any row, and 'between' with [null, 5] fails its count of two.
            if (auto text = literal(element)) {
                list.push_back(std::move(*text));
            }
        }
    }

    switch (filter.op) {
    case Operator::Eq:
    case Operator::Neq:
    case Operator::Gt:
    case Operator::Gte:
    case Operator::Lt:
    case Operator::Lte: {
        const bool neq = filter.op == Operator::Neq;
        const bool eq = filter.op == Operator::Eq;
        // Equality with NULL is not true for any row in SQL, so a null value turns into a NULL
        // test.
        if (!value && (eq || neq)) {
            return text::format(neq ? "{} IS NOT NULL" : "{} IS NULL", q);
        }
        // A missing value gets here for the ordering operators. An empty string is refused for all
        // six, unlike in simple_filter_sql, where it stands for NULL.
        if (!value || value->empty()) {
            return std::unexpected(needs_value(neq ? "neq" : "compare", column));
        }
        auto cmp = TRY(compare_operands(conn, column, {*value}, params));
        // Rows without a value count as different; a plain <> would leave them out.
        if (neq) {
            return text::format("({} IS NULL OR {} <> {})", q, cmp.lhs, cmp.bound[0]);
        }
        return text::format("{} {} {}", cmp.lhs, comparison_text(filter.op), cmp.bound[0]);
    }
    case Operator::Between: {
        if (list.size() != 2) {
            return fail(text::format("'between' on '{}' needs exactly two values", column.name));
        }
        // Both bounds go in twice so that they may come in either order.
        auto cmp = TRY(compare_operands(conn, column, {list[0], list[1], list[0], list[1]}, params));
        // With 9 and 3 the range becomes least(9, 3) to greatest(9, 3), so 3 to 9 with both ends
        // included. Each placeholder takes one parameter, which is why four are bound.
        return text::format("{} BETWEEN least({}, {}) AND greatest({}, {})", cmp.lhs, cmp.bound[0],
                            cmp.bound[1], cmp.bound[2], cmp.bound[3]);
    }
    case Operator::In:
    case Operator::NotIn: {
        const bool in = filter.op == Operator::In;
        if (list.empty()) {
            return fail(
                text::format("'{}' on '{}' needs at least one value", in ? "in" : "notIn", column.name));
        }
        auto cmp = TRY(compare_operands(conn, column, std::move(list), params));
        if (in) {
            return text::format("{} IN ({})", cmp.lhs, text::join(cmp.bound, ", "));
        }
        // As with Neq, rows without a value are kept.
        return text::format("({} IS NULL OR {} NOT IN ({}))", q, cmp.lhs, text::join(cmp.bound, ", "));
    }
    case Operator::Contains:
    case Operator::NotContains:
    case Operator::StartsWith:
    case Operator::EndsWith:
        return text_match(filter, column, value, params);
    case Operator::IsNull:
        return text::format("{} IS NULL", q);
    case Operator::IsNotNull:
        return text::format("{} IS NOT NULL", q);
    case Operator::IsBlank:
        // Blank covers NULL, empty text and text of spaces alone. The cast is there because trim()
        // works on text.
        return text::format("({} IS NULL OR trim(CAST({} AS VARCHAR)) = '')", q, q);
    case Operator::IsTrue:
    case Operator::IsFalse:
        // Refused here with a readable message, before the engine meets a comparison of another
        // type with TRUE.
        if (db::classify(column.sql_type).family != db::TypeFamily::boolean) {
            return fail(text::format("'{}' is not a True/False column", column.name));
        }
        return text::format("{} = {}", q, filter.op == Operator::IsTrue ? "TRUE" : "FALSE");
    }
    // Reached only by a value outside the enum, since each case above returns.
    return fail("unknown filter operator");
}

Result<std::optional<std::string>> group_sql(db::Connection& conn, const std::vector<ColumnInfo>& columns,
                                             const FilterGroup& group, std::vector<Param>& params) {
    std::vector<std::string> clauses;
    for (const auto& child : group.conditions) {
        if (const auto* sub = std::get_if<FilterGroup>(&child.node)) {
            // Subgroups add to the same `params` in the order their clauses are written, which
            // keeps placeholders and values in step. The first error ends the whole walk.
            auto clause = TRY(group_sql(conn, columns, *sub, params));
            if (clause) {
                clauses.push_back(std::move(*clause));
            }
        } else {
            auto clause = TRY(filter_sql(conn, columns, std::get<Filter>(child.node), params));
            clauses.push_back(std::move(clause));
        }
    }
    // No text at all, as "()" is not valid SQL. The parent group then skips this one, and
    // build_where adds no clause for it.
    if (clauses.empty()) {
        return std::optional<std::string>();
    }
    // The parentheses hold a group together inside a parent with the other logic: (a AND (b OR c))
    // would otherwise be read as (a AND b) OR c.
    return std::optional<std::string>(
        "(" + text::join(clauses, group.logic == Logic::And ? " AND " : " OR ") + ")");
}

bool group_is_empty(const FilterGroup& group) {
    // True for a group with no conditions and for one that holds nothing but empty groups; a
    // single filter at any depth makes it false. This matches the cases where group_sql gives no
    // text, but needs no connection.
    return std::all_of(group.conditions.begin(), group.conditions.end(), [](const FilterNode& child) {
        const auto* sub = std::get_if<FilterGroup>(&child.node);
        return sub != nullptr && group_is_empty(*sub);
    });
}

// --- assembly -------------------------------------------------------------------------------------

namespace {

Result<std::string> simple_filter_sql(db::Connection& conn, const std::vector<ColumnInfo>& columns,
                                      const std::string& key, const FilterCondition& condition,
                                      std::vector<Param>& params) {
    auto found = TRY(find_column(columns, key));
    const ColumnInfo& column = found;
    const std::string q = names::quote_ident(column.name);
    // A missing and an empty value mean the same here: Eq looks for NULL and Ne for anything else.
    if (!condition.value || condition.value->empty()) {
        switch (condition.condition) {
        case FilterOp::Eq:
            return text::format("{} IS NULL", q);
        case FilterOp::Ne:
            return text::format("{} IS NOT NULL", q);
        default:
            return fail(text::format("Filter on '{}' needs a value", column.name));
        }
    }
    const std::string& value = *condition.value;
    if (condition.condition == FilterOp::Contains) {
        params.emplace_back(like_pattern(value));
        return text::format("CAST({} AS VARCHAR) ILIKE ?{}", q, escape_clause);
    }
    const std::string_view op = comparison_text(condition.condition);
    // Unlike compare_operands, this adds no lower(), so the text is compared as typed. Ne has no
    // NULL test either, so rows without a value drop out.
    if (is_text_column(column)) {
        params.emplace_back(value);
        return text::format("{} {} ?", text_expr(column), op);
    }
    auto type = TRY(compare_type(conn, column, {value}));
    const std::string lhs = typed_lhs(column, type);
    return text::format("{} {} {}", lhs, op, bind_cast(params, value, type));
}

} // namespace

Result<Where> build_where(db::Connection& conn, const std::vector<ColumnInfo>& columns,
                          const std::map<std::string, FilterCondition>& filters, const FilterGroup* group,
                          const std::optional<std::string>& search) {
    // Clauses are added in the order filters, group, search, and each step appends its parameters
    // as it goes. Moving a clause without its parameters would bind values to the wrong
    // placeholders.
    Where where;
    std::vector<std::string> clauses;
    for (const auto& [key, condition] : filters) {
        auto clause = TRY(simple_filter_sql(conn, columns, key, condition, where.params));
        clauses.push_back(std::move(clause));
    }
    if (group != nullptr) {
        auto clause = TRY(group_sql(conn, columns, *group, where.params));
        if (clause) {
            clauses.push_back(std::move(*clause));
        }
    }
    if (search) {
        std::vector<const ColumnInfo*> searched;
        for (const auto& column : columns) {
            // Text columns are searched if there are any; otherwise all columns are, each cast to
            // text. With columns "name" and "age", where only "name" is text, numbers in "age" are
            // not searched.
            if (is_varchar(column)) {
                searched.push_back(&column);
            }
        }
        if (searched.empty()) {
            for (const auto& column : columns) {
                searched.push_back(&column);
            }
        }
        const std::string pattern = like_pattern(*search);
        std::vector<std::string> parts;
        for (const ColumnInfo* column : searched) {
            parts.push_back(text::format("CAST({} AS VARCHAR) ILIKE ?{}", names::quote_ident(column->name),
                                         escape_clause));
            where.params.emplace_back(pattern);
        }
        // The parentheses keep the OR list apart from the AND that joins it to the other clauses.
        clauses.push_back("(" + text::join(parts, " OR ") + ")");
    }
    if (!clauses.empty()) {
        where.sql = " WHERE " + text::join(clauses, " AND ");
    }
    return where;
}

Result<std::string> build_order(const std::vector<ColumnInfo>& columns, const std::vector<SortField>& sort) {
    std::vector<std::string> keys;
    for (const auto& field : sort) {
        auto column = TRY(find_column(columns, field.field));
        // Rows without a value come last in both directions.
        keys.push_back(text::format("{} {} NULLS LAST", names::quote_ident(column.name),
                                    field.direction == SortDirection::Asc ? "ASC" : "DESC"));
    }
    // Ends the order with a unique key, so rows equal in the sort fields keep a fixed order
    // between queries. With no sort fields it is the whole order.
    keys.emplace_back("rowid ASC");
    return text::join(keys, ", ");
}

} // namespace query_engine
