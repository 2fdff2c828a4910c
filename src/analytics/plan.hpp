#pragma once
// The small relational plan a command planner builds. Its nodes carry ready SQL text (bound
// expressions); `sqlgen::to_sql` compiles a plan into one SELECT. Every relation of a plan carries
// the hidden record-order column `__tessra_rn` (0-based), which keeps input order and breaks ties.
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "analytics/binder.hpp"
#include "analytics/dsl/expr.hpp"

namespace analytics::plan {

// The record-order column and the working column of a WHILE scope.
inline constexpr std::string_view record_order_column = "__tessra_rn";
inline constexpr std::string_view while_column = "__tessra_ok";

struct LogicalPlan;

// An input of a node, owned with value semantics; takes a plan or any node.
struct PlanBox : dsl::Box<LogicalPlan> {
    template <class N>
    requires(!std::is_same_v<std::remove_cvref_t<N>, PlanBox>) PlanBox(N &&n)
        : dsl::Box<LogicalPlan>(LogicalPlan(std::forward<N>(n))) {} // NOLINT: boxes convert
};

struct SortKey {
    std::string sql;
    bool descending = false;
    bool operator==(const SortKey &) const = default;
};

// (SQL expression, output name)
using NamedSql = std::pair<std::string, std::string>;

namespace node {
// A complete SELECT statement.
struct Sql {
    std::string sql;
    bool operator==(const Sql &) const = default;
};
// A table, its SQL reference already quoted and schema-qualified.
struct Scan {
    std::string table;
    bool operator==(const Scan &) const = default;
};
// NEXT (from_row), WHILE and FIRST/NEXT limit, applied in that order.
struct Scope {
    std::uint64_t from_row = 0; // 0: no lower bound
    PlanBox input;
    std::optional<std::string> while_condition;
    std::optional<std::uint64_t> limit;
    bool operator==(const Scope &) const = default;
};
struct Filter {
    PlanBox input;
    std::string predicate;
    bool operator==(const Filter &) const = default;
};
struct Project {
    PlanBox input;
    std::vector<NamedSql> items;
    bool operator==(const Project &) const = default;
};
// Stable: renumbers the rows in key order, earlier record order breaking ties.
struct Sort {
    PlanBox input;
    std::vector<SortKey> keys;
    bool operator==(const Sort &) const = default;
};
struct Aggregate {
    PlanBox input;
    std::vector<NamedSql> groups;
    std::vector<NamedSql> aggregates;
    bool operator==(const Aggregate &) const = default;
};
} // namespace node

using Node = std::variant<node::Sql, node::Scan, node::Scope, node::Filter, node::Project, node::Sort,
                          node::Aggregate>;

struct LogicalPlan {
    Node node;

    // A plan is its node: any node converts to a plan.
    template <class N>
    requires(!std::is_same_v<std::remove_cvref_t<N>, LogicalPlan> && std::is_constructible_v<Node, N>)
        LogicalPlan(N &&n)
        : node(std::forward<N>(n)) {} // NOLINT(google-explicit-constructor)
    bool operator==(const LogicalPlan &) const = default;
};

// One scalar value of a scalar output: the variable name and result column, its label, whether it
// becomes a script variable, and its type.
struct ScalarItem {
    std::string name;
    std::string label;
    bool store = false;
    binder::Ty ty;
    bool operator==(const ScalarItem &) const = default;
};

namespace output {
// The plan's rows become a table: a session result, or the TO table when one is named.
struct Table {
    std::string label; // the command word the result is registered under
    std::optional<std::string> table;
    dsl::Span table_span; // where a refused TO table name is marked
    bool operator==(const Table &) const = default;
};
// The plan yields one row whose columns are named by the items.
struct Scalars {
    std::vector<ScalarItem> items;
    bool operator==(const Scalars &) const = default;
};
} // namespace output

using Output = std::variant<output::Table, output::Scalars>;

struct PlannedCommand {
    LogicalPlan plan;
    Output output;
};

} // namespace analytics::plan
