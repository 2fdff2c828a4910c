/*
 * Resolves what a command's text refers to against the columns of its table, and builds the plan
 * that reads the records in scope. Names are matched to columns ignoring ASCII case, while
 * operands that may be expressions are tried as a column first and then go through the tokenizer,
 * the parser and the binder. Errors found inside an operand are shifted to where it stands in the
 * command source, so they point into the whole statement. Some methods return quoted identifiers
 * or SQL ready for a query, others plain names that the caller still has to quote or resolve.
 */
#include "analytics/plan/commands/planner_context.hpp"

#include <unicode/uchar.h>

#include "analytics/lang/dsl/lexer.hpp"
#include "analytics/lang/dsl/parser.hpp"
#include "analytics/lang/dsl/text.hpp"
#include "base/names.hpp"
#include "base/text.hpp"

namespace analytics::commands::planner {
namespace {

using analytics::error::CommandError;
using binder::Ty;

using analytics::error::general;

// Simple one-to-one case folding, so that a place found in the folded text is a place in the
// original text, character for character.
std::vector<char32_t> folded(std::string_view text) {
    // Decoding first makes positions count characters instead of bytes, which is the unit that the
    // spans in this code use.
    auto chars = dsl::text::decode(text).chars;
    for (char32_t& c : chars) {
        c = static_cast<char32_t>(u_tolower(static_cast<UChar32>(c)));
    }
    return chars;
}

// The character index of the first occurrence of `needle` in `haystack`, ignoring case.
std::optional<std::size_t> find_folded(std::string_view haystack, std::string_view needle) {
    const auto hay = folded(haystack);
    const auto pin = folded(needle);
    // An empty needle is found at 0, and one longer than the text cannot be found at all.
    if (pin.empty() || pin.size() > hay.size()) {
        return pin.empty() ? std::optional<std::size_t>(0) : std::nullopt;
    }
    // The bound is written as a sum so that no unsigned subtraction can wrap. With 5 characters
    // and a needle of 2, i runs from 0 to 3.
    for (std::size_t i = 0; i + pin.size() <= hay.size(); ++i) {
        if (std::equal(pin.begin(), pin.end(), hay.begin() + static_cast<std::ptrdiff_t>(i))) {
            return i;
        }
    }
    return std::nullopt;
}

// The pointer refers into `columns`, so it holds only while that vector lives and is not changed.
// A null result means no such column.
const ColumnInfo* column_named(const std::vector<ColumnInfo>& columns, std::string_view name) {
    for (const auto& column : columns) {
        if (names::equal_ignore_ascii_case(column.name, name)) {
            return &column;
        }
    }
    return nullptr;
}

// An operand's error placed where the operand stands in the statement, or without a place when the
// operand is not written there (a list expanded by the planner, say).
CommandError placed(CommandError error, std::optional<std::size_t> offset) {
    // Without a known offset the operand-relative positions would point at unrelated text, so only
    // the message is kept.
    if (!offset) {
        return CommandError::general(std::move(error.message));
    }
    // Error positions count from the start of the operand: an error at 2 to 4 in an operand at
    // offset 10 is reported at 12 to 14.
    return CommandError(std::move(error.message), error.start + *offset, error.end + *offset);
}

// The names a SUBTOTAL choice stands for, as written (every numeric column for ALL).
std::vector<std::string> subtotal_names(const Context& context, const SubtotalSelection& selection) {
    if (std::holds_alternative<subtotal::All>(selection)) {
        return context.numeric();
    }
    if (const auto* list = std::get_if<subtotal::List>(&selection)) {
        return list->names;
    }
    // Any other choice means no subtotals, which is an empty list and not an error.
    return {};
}

} // namespace

dsl::Span Context::locate(std::string_view text) const {
    // The span covers the first match in the source; "DEF" in "abc def" gives 4 to 7. A text that
    // is not found gets a span starting at 0.
    const std::size_t start = find_folded(source, text).value_or(0);
    return dsl::Span{start, start + dsl::text::decode(text).chars.size()};
}

Planned<plan::LogicalPlan> Context::base(const Scope& scope) const {
    const std::optional<std::uint64_t> first = scope.first();
    const std::optional<std::uint64_t> next = scope.next();
    // The scope node below has room for one start and one row count, so the two cannot be
    // combined.
    if (first && next) {
        return general("Use only FIRST or NEXT");
    }
    plan::LogicalPlan input = plan::node::Scan{TableRef::parse(table).sql()};
    const binder::Binder bind = binder();
    const std::optional<dsl::Expr> while_condition = scope.while_condition();
    if (first || next || while_condition) {
        std::optional<std::string> condition;
        if (while_condition) {
            auto bound = TRY(bind.condition(*while_condition, "WHILE"));
            condition = std::move(bound.sql);
        }
        // NEXT starts at the current row, while FIRST and a lone WHILE start at 0. The count stays
        // empty when only WHILE is given.
        input = plan::node::Scope{next ? current_row : 0, std::move(input), std::move(condition),
                                  first ? first : next};
    }
    if (const std::optional<dsl::Expr> if_condition = scope.if_condition()) {
        auto bound = TRY(bind.condition(*if_condition, "IF"));
        // The IF filter wraps the scope node, so it tests only records that the scope lets
        // through. Swapping the two would make FIRST count matching records instead of records
        // read.
        input = plan::node::Filter{std::move(input), std::move(bound.sql)};
    }
    return input;
}

Planned<std::string> Context::field(std::string_view name) const {
    if (const ColumnInfo* column = column_named(columns, name)) {
        // The column's stored spelling is quoted, so the SQL names the real column whatever case
        // the user typed.
        return names::quote_ident(column->name);
    }
    const dsl::Span place = locate(name);
    return std::unexpected(CommandError(text::format("Unknown field '{}'", name), place.start, place.end));
}

Planned<std::vector<std::string>> Context::fields(const FieldSelection& selection) const {
    std::vector<std::string> out;
    if (std::holds_alternative<field_selection::All>(selection)) {
        for (const auto& column : columns) {
            out.push_back(column.name);
        }
    } else {
        out = std::get<field_selection::List>(selection).names;
    }
    for (const auto& name : out) {
        // Only the check matters here: one unknown name fails the whole selection. Names are
        // returned unquoted, as written, with duplicates kept.
        TRY(field(name));
    }
    return out;
}

std::vector<std::string> Context::numeric() const {
    std::vector<std::string> out;
    for (const auto& column : columns) {
        if (Ty::from_sql_type(column.sql_type) == Ty::Number) {
            out.push_back(column.name);
        }
    }
    return out;
}

Planned<std::string> Context::numeric_field(std::string_view name, std::string_view command) const {
    // Checked first so that a missing column is reported as unknown, not as non-numeric.
    TRY(field(name));
    for (const auto& numeric_name : numeric()) {
        if (names::equal_ignore_ascii_case(numeric_name, name)) {
            // Returns the column's stored spelling without quotes, unlike field(), so the caller
            // must quote it before putting it into SQL.
            return numeric_name;
        }
    }
    return general(text::format("{} needs numeric fields; '{}' is not numeric", command, name));
}

Planned<std::string> Context::key(const KeyField& key) const {
    // A key without an expression must be a column name; one with an expression is bound to SQL
    // and its name is not looked up.
    if (!key.expr) {
        return field(key.name);
    }
    auto bound = TRY(binder().bind(*key.expr));
    return std::move(bound.sql);
}

Planned<std::string> Context::item(const FieldItem& item) const {
    // Going through key() makes items and keys resolve alike; key() does not read the third
    // member.
    return key(KeyField{item.name, item.expr, false});
}

Planned<std::vector<std::string>> Context::subtotal(const SubtotalSelection& selection) const {
    std::vector<std::string> out = subtotal_names(*this, selection);
    // This checks that each name is a column; analysis_subtotals also accepts expressions and
    // checks their type.
    for (const auto& name : out) {
        TRY(field(name));
    }
    return out;
}

Planned<std::pair<std::string, Ty>> Context::analysis_expression(std::string_view text) const {
    // Trying the whole text as a column first lets a name with spaces work without brackets, as
    // long as it matches a column exactly apart from ASCII case.
    if (const ColumnInfo* column = column_named(columns, text)) {
        return std::pair{names::quote_ident(column->name), Ty::from_sql_type(column->sql_type)};
    }
    // Looked up once and used for tokenizer, parser and binder errors alike, since all three give
    // positions within the operand.
    const std::optional<std::size_t> offset = find_folded(source, text);
    auto tokens = dsl::tokenize(text);
    if (!tokens) {
        return std::unexpected(placed(std::move(tokens.error()), offset));
    }
    dsl::Parser parser(*tokens);
    auto expr = parser.parse_expr();
    if (!expr) {
        return std::unexpected(placed(std::move(expr.error()), offset));
    }
    // The whole operand must be one expression: "Net Amt" is not the field Net.
    if (parser.current().token.kind != dsl::token::Kind::Eof) {
        return std::unexpected(placed(
            parser.unexpected("expected the end of the field or expression (field names with spaces go in "
                              "brackets: [Txn Date])"),
            offset));
    }
    // Binding checks the parsed expression against the table and yields both its SQL and the type
    // that is returned with it.
    auto bound = binder().bind(*expr);
    if (!bound) {
        return std::unexpected(placed(std::move(bound.error()), offset));
    }
    return std::pair{std::move(bound->sql), bound->ty};
}

Planned<std::string> Context::analysis_field(std::string_view text) const {
    auto resolved = TRY(analysis_expression(text));
    return std::move(resolved.first);
}

Planned<std::vector<std::string>> Context::analysis_subtotals(const SubtotalSelection& selection) const {
    std::vector<std::string> out = subtotal_names(*this, selection);
    for (const auto& text : out) {
        auto resolved = TRY(analysis_expression(text));
        // The type comes from the bound result, so a computed operand passes if it is a number
        // even though it is no column.
        if (resolved.second != Ty::Number) {
            return general(text::format("SUBTOTAL requires numeric fields or expressions: {}", text));
        }
    }
    // The operands go back as written, not as SQL, so a caller that needs SQL has to resolve each
    // one again.
    return out;
}

} // namespace analytics::commands::planner
