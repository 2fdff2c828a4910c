/*
 * Turns a JOIN command into one SQL query: the primary records in scope as p, the secondary table
 * as s, and key equality in ON. The plan resolves both key lists, builds the two inputs, then adds
 * the WHERE and QUALIFY parts that the join type asks for. With MANY, the IF moves to the joined
 * pairs: its repeated field names are qualified first, and the binder then resolves them through
 * the scope built from both tables. Both inputs must carry the record-number column, because the
 * unmatched test, the first match and the output order read it.
 */
#include "analytics/plan/commands/join/join_command_planner.hpp"

#include "analytics/plan/sqlgen.hpp"
#include "base/names.hpp"
#include "base/text.hpp"

namespace analytics::commands::join_command_planner {
namespace {

using analytics::error::CommandError;

using analytics::error::general;

std::string joined(const std::vector<std::string>& items, std::string_view separator) {
    std::string out;
    for (const auto& item : items) {
        out += (out.empty() ? "" : std::string(separator)) + item;
    }
    return out;
}

bool named_in(const std::vector<ColumnInfo>& columns, std::string_view name) {
    for (const auto& column : columns) {
        if (names::equal_ignore_ascii_case(column.name, name)) {
            return true;
        }
    }
    return false;
}

bool listed(const std::vector<std::string>& list, std::string_view name) {
    for (const auto& item : list) {
        if (names::equal_ignore_ascii_case(item, name)) {
            return true;
        }
    }
    return false;
}

// Every field name of the expression, depth first, left before right.
void field_names(const dsl::Expr& expr, std::vector<std::string>& out) {
    if (const auto* field = std::get_if<dsl::expr::Field>(&expr.kind)) {
        out.push_back(field->name);
    } else if (const auto* unary = std::get_if<dsl::expr::Unary>(&expr.kind)) {
        field_names(*unary->expr, out);
    } else if (const auto* binary = std::get_if<dsl::expr::Binary>(&expr.kind)) {
        field_names(*binary->left, out);
        field_names(*binary->right, out);
    } else if (const auto* call = std::get_if<dsl::expr::Call>(&expr.kind)) {
        for (const auto& arg : call->args) {
            field_names(arg, out);
        }
    }
}

// Edits the tree in place. A renamed field keeps its own spelling after the prefix, so `amount`
// becomes `SECONDARY.amount`, which the binder can find because JoinScope registers secondary
// columns under that prefix.
void to_secondary(dsl::Expr& expr, const std::vector<std::string>& paired) {
    if (auto* field = std::get_if<dsl::expr::Field>(&expr.kind)) {
        if (listed(paired, field->name)) {
            field->name = "SECONDARY." + field->name;
        }
    } else if (auto* unary = std::get_if<dsl::expr::Unary>(&expr.kind)) {
        to_secondary(*unary->expr, paired);
    } else if (auto* binary = std::get_if<dsl::expr::Binary>(&expr.kind)) {
        to_secondary(*binary->left, paired);
        to_secondary(*binary->right, paired);
    } else if (auto* call = std::get_if<dsl::expr::Call>(&expr.kind)) {
        for (auto& arg : call->args) {
            to_secondary(arg, paired);
        }
    }
}

// The names an IF after the join can use: every primary column under its own name and with the
// prefix PRIMARY., every secondary column with the prefix SECONDARY. and under its own name when
// the primary table has no column of that name.
struct JoinScope {
    std::vector<ColumnInfo> columns;
    binder::Renames renames;

    // The rename map is keyed by the upper-case name while the column list keeps the given
    // spelling; both must be filled together, one giving the binder the type and the other the
    // SQL.
    void add(std::string name, const std::string& sql_type, std::string sql) {
        renames.insert_or_assign(text::ascii_upper(name), std::move(sql));
        columns.push_back(ColumnInfo{std::move(name), sql_type});
    }
};

// With primary (Id, Amount) and secondary (Id, Vendor), `Id` gives p."Id", `Vendor` gives
// s."Vendor", and the secondary's Id is reachable as `SECONDARY.Id`.
JoinScope join_scope(const std::vector<ColumnInfo>& primary, const std::vector<ColumnInfo>& secondary) {
    JoinScope scope;
    for (const auto& column : primary) {
        scope.add(column.name, column.sql_type, "p." + names::quote_ident(column.name));
    }
    for (const auto& column : primary) {
        scope.add("PRIMARY." + column.name, column.sql_type, "p." + names::quote_ident(column.name));
    }
    for (const auto& column : secondary) {
        if (!named_in(primary, column.name)) {
            scope.add(column.name, column.sql_type, "s." + names::quote_ident(column.name));
        }
        scope.add("SECONDARY." + column.name, column.sql_type, "s." + names::quote_ident(column.name));
    }
    return scope;
}

// The primary is the left operand in the query, which decides LEFT and RIGHT here. Unmatched
// starts as a LEFT JOIN and gets its `IS NULL` filter in plan; Matched falls to the default and is
// cut to one match by QUALIFY.
std::string_view join_keyword(JoinType type) {
    switch (type) {
    case JoinType::Unmatched:
    case JoinType::Primary:
        return "LEFT JOIN";
    case JoinType::Secondary:
        return "RIGHT JOIN";
    case JoinType::PrimarySecondary:
        return "FULL OUTER JOIN";
    default:
        return "INNER JOIN";
    }
}

// Larger than any record number, smaller than 2^63, so that it orders a missing record last.
constexpr std::string_view missing_record = "4611686018427387904";

} // namespace

// Works on the tree in place and from the inside out: operands are handled before the operator
// that holds them, and each argument of a call is treated as an expression of its own.
void qualify_paired_fields(dsl::Expr& expr, const std::vector<ColumnInfo>& primary,
                           const std::vector<ColumnInfo>& secondary) {
    dsl::Expr* node = &expr;
    // Unary operators are peeled off so that a comparison under a NOT is reached as well.
    while (auto* unary = std::get_if<dsl::expr::Unary>(&node->kind)) {
        node = &*unary->expr;
    }
    if (auto* call = std::get_if<dsl::expr::Call>(&node->kind)) {
        for (auto& arg : call->args) {
            qualify_paired_fields(arg, primary, secondary);
        }
        return;
    }
    auto* binary = std::get_if<dsl::expr::Binary>(&node->kind);
    if (!binary) {
        return;
    }
    qualify_paired_fields(*binary->left, primary, secondary);
    qualify_paired_fields(*binary->right, primary, secondary);
    // AND and OR join independent tests, so names are not paired across them. In `Amount > 5 AND
    // Amount < 9` both tests must stay on the primary's Amount; pairing here would turn the second
    // into the secondary's.
    if (binary->op == dsl::BinaryOp::And || binary->op == dsl::BinaryOp::Or) {
        return;
    }
    std::vector<std::string> left;
    std::vector<std::string> right;
    field_names(*binary->left, left);
    field_names(*binary->right, right);
    std::vector<std::string> paired;
    for (const auto& name : left) {
        // A name needs to appear on both sides and in both tables. In `Amount <> Total` nothing is
        // paired, and each name keeps the meaning the scope gives it.
        if (listed(right, name) && named_in(primary, name) && named_in(secondary, name)) {
            paired.push_back(name);
        }
    }
    to_secondary(*binary->right, paired);
}

planner::Planned<plan::PlannedCommand> plan(JoinCommand command, const planner::Context& context) {
    if (!context.secondary) {
        return general("Open a SECONDARY table before this command");
    }
    auto secondary_columns = TRY(context.catalogue.columns(*context.secondary));
    auto primary_keys = TRY(context.fields(command.pkey));
    auto secondary_keys = TRY(planner::selection(secondary_columns, command.skey));
    // Keys are paired by position, so the lists must be equally long for the index below to fit
    // both; an empty list would leave ON without a condition.
    if (primary_keys.empty() || primary_keys.size() != secondary_keys.size()) {
        return general("PKEY/SKEY must have the same nonzero number of fields");
    }
    std::vector<std::string> on;
    for (std::size_t i = 0; i < primary_keys.size(); ++i) {
        // Plain equality is never true for NULL, so a record with a NULL key finds no partner and
        // shows up as unmatched in the outer joins.
        on.push_back(text::format("p.{} = s.{}", names::quote_ident((primary_keys)[i]),
                                  names::quote_ident((secondary_keys)[i])));
    }
    auto projection = TRY(planner::join_projection(context, secondary_columns, command.fields, command.with));
    // With MANY the IF tests the joined pairs, so it is kept out of the primary records' scope.
    const std::optional<dsl::Expr> pair_condition =
        command.many ? command.scope.if_condition() : std::optional<dsl::Expr>();
    // A copy is edited, and only for MANY; otherwise the IF stays in the scope and filters the
    // primary records before they are joined.
    Scope scope = command.scope;
    if (command.many) {
        std::erase_if(scope.operations,
                      [](const Operation& op) { return std::holds_alternative<operation::If>(op); });
    }
    auto input = TRY(context.base(scope));
    if (command.presort) {
        std::vector<plan::SortKey> keys;
        for (const auto& key : primary_keys) {
            keys.push_back(plan::SortKey{names::quote_ident(key), false});
        }
        input = plan::node::Sort{std::move(input), std::move(keys)};
    }
    const std::string rn = context.work.rn();
    const std::string secondary_table = TableRef::parse(*context.secondary).sql();
    std::string secondary;
    // With a secondary sort, the record number is the position in key order, counted from 0. The
    // later first-match and output-order steps read this number, so they follow the sorted order
    // without knowing about it.
    if (command.sec_sort) {
        std::vector<std::string> keys;
        for (const auto& key : secondary_keys) {
            keys.push_back(names::quote_ident(key));
        }
        // Records with equal keys keep their stored order, so the first match is always the same.
        secondary = text::format("SELECT row_number() OVER (ORDER BY {}, rowid)-1 AS {}, * FROM {}",
                                 joined(keys, ", "), rn, secondary_table);
    } else {
        secondary = text::format("SELECT rowid AS {}, * FROM {}", rn, secondary_table);
    }
    std::vector<std::string> conditions;
    // Neither rowid nor row_number() is ever NULL in a real record, so a NULL here can only come
    // from the LEFT JOIN having found no partner.
    if (command.join_type == JoinType::Unmatched) {
        conditions.push_back(text::format("s.{} IS NULL", rn));
    }
    // This test goes into WHERE, not ON, so it runs after the join: a row without a partner is
    // judged with NULLs on the missing side and stays only if the condition is still true. Fields
    // must be qualified before binding, since the binder looks up the final names.
    if (pair_condition) {
        const JoinScope scope = join_scope(context.columns, secondary_columns);
        dsl::Expr condition = *pair_condition;
        qualify_paired_fields(condition, context.columns, secondary_columns);
        const binder::Binder bind(scope.columns, context.variables, &scope.renames);
        auto bound = TRY(bind.condition(condition, "IF"));
        conditions.push_back(std::move(bound.sql));
    }
    const std::string where = conditions.empty() ? "" : " WHERE " + joined(conditions, " AND ");
    // Matched keeps one row for each primary record: if it matches secondary records 5 and 2, the
    // row with 2 survives. QUALIFY is evaluated after WHERE.
    const std::string first_match =
        command.join_type == JoinType::Matched
            ? text::format(" QUALIFY row_number() OVER (PARTITION BY p.{} ORDER BY s.{})=1", rn, rn)
            : "";
    // Primary record order, the matches of a record in secondary order, and the secondary records
    // without a match last: the engine's join order changes from run to run. Both record numbers go
    // into one composite number (a missing one counting as larger than any), which the output is
    // stored in order of: one sort of the joined rows.
    const std::string order =
        text::format("(CAST(coalesce(p.{}, {}) AS HUGEINT) << 64) + coalesce(s.{}, {}) AS {}", rn,
                     missing_record, rn, missing_record, rn);
    // For primary record 2 and secondary record 5 the order number is 2 * 2^64 + 5; without a
    // partner it is 2 * 2^64 + 2^62, behind all real matches of record 2. A missing primary gives
    // 2^62 * 2^64 = 2^126, which still fits a HUGEINT.
    plan::LogicalPlan joined_rows =
        plan::select("SELECT {}, {} FROM ({}) p {} ({}) s ON {}{}{}", order, projection, std::move(input),
                     join_keyword(command.join_type), secondary, joined(on, " AND "), where, first_match);
    return planner::table("JOIN", std::move(joined_rows), command.output.to, command.output.append,
                          command.output.open);
}

} // namespace analytics::commands::join_command_planner
