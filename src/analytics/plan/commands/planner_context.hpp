#pragma once
// What every command planner receives: the input table and its columns, a read-only view of the
// folder's catalogue (never a connection: what a plan needs of the data is a step of the plan), the
// statement text, the script variables, the SECONDARY table and the current record, with the
// operations all planners share (the scoped input plan, and resolving what the user named).
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "analytics/lang/commands/clauses.hpp"
#include "analytics/lang/dsl/expr.hpp"
#include "analytics/lang/error.hpp"
#include "analytics/plan/binder.hpp"
#include "analytics/plan/catalogue.hpp"
#include "analytics/plan/plan.hpp"
#include "analytics/plan/working_names.hpp"
#include "store/query.hpp"

namespace analytics::commands::planner {

template <class T> using Planned = std::expected<T, analytics::error::CommandError>;

struct Context {
    const std::vector<ColumnInfo>& columns;
    // The folder's tables as planning may read them: their columns and stored names.
    plan::Catalogue catalogue;
    std::string_view table;  // "Sales", or "_results.r_7" for a session result
    std::string_view source; // the statement; error places count its characters
    const binder::Variables& variables;
    std::optional<std::string_view> secondary;
    std::uint64_t current_row = 0; // where NEXT starts
    // The names of the statement's working columns, none of them a name of the tables it reads.
    plan::WorkingNames work;

    binder::Binder binder() const { return binder::Binder(columns, variables); }

    // The scan of the input numbered in record order, scoped by NEXT, WHILE and FIRST/NEXT, then
    // filtered by IF; the last clause of each kind counts.
    Planned<plan::LogicalPlan> base(const Scope& scope) const;

    // The quoted identifier of the column named so, ignoring ASCII case.
    Planned<std::string> field(std::string_view name) const;
    // The names as written (every column's for All), each checked to exist.
    Planned<std::vector<std::string>> fields(const FieldSelection& selection) const;
    // The stored name (unquoted) of a numeric column.
    Planned<std::string> numeric_field(std::string_view name, std::string_view command) const;
    // The stored names of the numeric columns, in table order.
    std::vector<std::string> numeric() const;
    Planned<std::string> key(const KeyField& key) const;
    Planned<std::string> item(const FieldItem& item) const;
    Planned<std::vector<std::string>> subtotal(const SubtotalSelection& selection) const;

    // A field name or an expression written as text (the operands of the analysis commands).
    Planned<std::pair<std::string, binder::Ty>> analysis_expression(std::string_view text) const;
    Planned<std::string> analysis_field(std::string_view text) const;
    Planned<std::vector<std::string>> analysis_subtotals(const SubtotalSelection& selection) const;

    // The character place of the first occurrence of `text` in the statement, ignoring case; when
    // it does not occur, from 0.
    dsl::Span locate(std::string_view text) const;
};

} // namespace analytics::commands::planner
