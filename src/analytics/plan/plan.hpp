#pragma once
// The small relational plan a command planner builds. Its nodes carry ready SQL text (bound
// expressions); `sqlgen::to_sql` compiles a plan into one SELECT, once, when the executor runs it.
// Every relation of a plan carries the hidden record-order column (0-based, named by the statement's
// `WorkingNames`), which keeps input order and breaks ties.
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "analytics/lang/dsl/expr.hpp"
#include "analytics/lang/error.hpp"
#include "analytics/plan/binder.hpp"
#include "analytics/plan/interrupt.hpp"
#include "base/error.hpp"
#include "base/text.hpp"

namespace db {
class Chunk;
class Connection;
class QueryResult;
} // namespace db

namespace analytics::plan {

// Temporary tables that a planner fills for its statement on the run's own connection carry this
// prefix: they go with the connection, so a statement that reads one has its rows stored at once.
inline constexpr std::string_view working_table_prefix = "__tessra_work_";

struct LogicalPlan;

// An input of a node, owned with value semantics; takes a plan or any node.
struct PlanBox : dsl::Box<LogicalPlan> {
    template <class N>
        requires(!std::is_same_v<std::remove_cvref_t<N>, PlanBox>)
    PlanBox(N&& n) : dsl::Box<LogicalPlan>(LogicalPlan(std::forward<N>(n))) {} // NOLINT: boxes convert
};

struct SortKey {
    std::string sql;
    bool descending = false;
    bool operator==(const SortKey&) const = default;
};

// (SQL expression, output name)
using NamedSql = std::pair<std::string, std::string>;

namespace node {
// A SELECT a planner writes around its inputs: `pieces` holds the text before each input and after
// the last one, and every input is compiled into its place. Built with `plan::select`.
struct Select {
    std::vector<std::string> pieces;
    std::vector<PlanBox> inputs;
    bool operator==(const Select&) const = default;
};
// A table, its SQL reference already quoted and schema-qualified.
struct Scan {
    std::string table;
    bool operator==(const Scan&) const = default;
};
// NEXT (from_row), WHILE and FIRST/NEXT limit, applied in that order.
struct Scope {
    std::uint64_t from_row = 0; // 0: no lower bound
    PlanBox input;
    std::optional<std::string> while_condition;
    std::optional<std::uint64_t> limit;
    bool operator==(const Scope&) const = default;
};
struct Filter {
    PlanBox input;
    std::string predicate;
    bool operator==(const Filter&) const = default;
};
struct Project {
    PlanBox input;
    std::vector<NamedSql> items;
    bool operator==(const Project&) const = default;
};
// Stable: renumbers the rows in key order, earlier record order breaking ties.
struct Sort {
    PlanBox input;
    std::vector<SortKey> keys;
    bool operator==(const Sort&) const = default;
};
struct Aggregate {
    PlanBox input;
    std::vector<NamedSql> groups;
    std::vector<NamedSql> aggregates;
    bool operator==(const Aggregate&) const = default;
};
} // namespace node

using Node = std::variant<node::Select, node::Scan, node::Scope, node::Filter, node::Project, node::Sort,
                          node::Aggregate>;

struct LogicalPlan {
    Node node;

    // A plan is its node: any node converts to a plan.
    template <class N>
        requires(!std::is_same_v<std::remove_cvref_t<N>, LogicalPlan> && std::is_constructible_v<Node, N>)
    LogicalPlan(N&& n) : node(std::forward<N>(n)) {} // NOLINT(google-explicit-constructor)
    bool operator==(const LogicalPlan&) const = default;
};

// One scalar value of a scalar output: the variable name and result column, its label, whether it
// becomes a script variable, and its type.
struct ScalarItem {
    std::string name;
    std::string label;
    bool store = false;
    binder::Ty ty;
    bool operator==(const ScalarItem&) const = default;
};

namespace output {
// The plan's rows become a table: a session result, or the TO table when one is named; a TO file
// is written from the session result.
struct Table {
    std::string label; // the command word the result is registered under
    std::optional<std::string> table;
    dsl::Span table_span;            // where a refused TO table name is marked
    std::optional<std::string> file; // the TO file path
    bool append = false;             // to the TO table or file
    bool open = false;               // the output becomes the session's primary table
    // The rows asked for, when the command may select fewer: the label then says how many it did.
    std::optional<std::uint64_t> asked;
    // The plan already delivers its rows in record order (it ends in its own ORDER BY), so they are
    // stored as they come instead of being sorted once more.
    bool in_order = false;
    // Every value of the rows comes from operations the engine never refuses (real arithmetic,
    // numbers cast to DOUBLE, comparisons), and whatever decides which rows there are is computed
    // by counting them: a result kept as a query is then counted without computing every value.
    bool values_never_fail = false;
    // The rows are a listing cut at a count, found by reading the input until it is full: its first
    // page costs the whole computation, so the rows are stored at once rather than kept as a query.
    bool store_at_once = false;
    // The rows come out of one streamed pass over the input that looks up what a grouping of part
    // of the records answered: the engine reads the whole input before the first row, but a first
    // page costs that pass and that grouping, far less than storing every row, so the result may be
    // kept as a query all the same.
    bool streamed_rows = false;
    bool operator==(const Table&) const = default;
};
// The plan yields one row whose columns are named by the items.
struct Scalars {
    std::vector<ScalarItem> items;
    bool operator==(const Scalars&) const = default;
};
} // namespace output

using Output = std::variant<output::Table, output::Scalars>;

struct PlannedCommand;

// What a planner, or the rest of a plan once a step has run, answers.
using Next = std::expected<PlannedCommand, error::CommandError>;

// Planning reads no data: where a plan depends on the data (the distinct values that become
// columns, the key hashes that narrow a grouping), the planner answers a step instead, which the
// executor runs on the run's own connection, checking the run's cancel flag before it and while it
// reads. The step's continuation is handed what it read and answers the rest of the plan: the plan
// to run, or a further step.
namespace step {
// A query of few rows (a count, a column's distinct values), read whole. Its continuation receives
// the rows, or the engine's failure as the connection reported it, to word as the command does.
struct Rows {
    std::string sql;
    std::function<Next(Result<db::QueryResult>)> then;
};
// A query of many rows, read chunk by chunk so that memory holds one chunk at a time: `visit` sees
// each chunk in order and answers whether to read on. The continuation receives whether every chunk
// was read (false when a visit stopped early), or the failure of the read or of a visit.
struct Chunks {
    std::string sql;
    std::function<std::expected<bool, error::CommandError>(const db::Chunk&)> visit;
    std::function<Next(std::expected<bool, error::CommandError>)> then;
};
// Work on the connection itself that no query expresses: filling a working table from this
// process's memory, or offering that memory to engine functions. `what` says what it does. Long
// work asks the run's interrupt between its pieces and ends with its answer.
struct Work {
    std::string what;
    std::function<Next(db::Connection&, const Interrupt&)> run;
};
} // namespace step

using Step = std::variant<step::Rows, step::Chunks, step::Work>;

// What a planner answers: the plan, where its rows go, and the variables set while planning
// (GAPDUP1, WRITE1), which are stored only once the statement's output is complete. With a `step`,
// nothing else but the command word is planned yet: the step's continuation answers the plan.
struct PlannedCommand {
    std::string command; // the command word
    LogicalPlan plan;
    Output output;
    std::vector<std::pair<std::string, binder::Variable>> variables;
    // Set, once the output is stored, to the number of rows the statement stored (WRITE1).
    std::optional<std::string> stored_rows_variable;
    // With it, the variable is instead the one value this query answers over the rows stored ("{}"
    // names their table), for a count that is not one per row; it is read from the small output
    // rather than by running the command's work once more while planning. Only for a statement
    // that creates its table, so that the table holds its rows alone.
    std::optional<std::string> stored_rows_count;
    // What the statement reads from the planner's memory (through an engine function), kept alive
    // until the statement has run. Such rows are stored at once, never kept as a query.
    std::shared_ptr<const void> held;
    std::optional<Step> step;
    // The output's column that numbers the groups of duplicated records (DUPLICATES), which the
    // interface tints by.
    std::optional<std::string> group_column;
};

// A plan that is only `step` so far (the command word names it in messages and logs).
inline PlannedCommand after(std::string command, Step step) {
    PlannedCommand out{std::move(command), node::Select{{std::string()}, {}}, output::Scalars{}, {}};
    out.step = std::move(step);
    return out;
}

namespace detail {
template <class T> inline constexpr bool is_plan = std::is_same_v<std::remove_cvref_t<T>, LogicalPlan>;
} // namespace detail

// Fills the "{}" holes of `pattern` in order, as `text::format` does, except that a plan argument
// becomes an input of the node, compiled into its hole when the whole plan is compiled.
template <class... Args> LogicalPlan select(std::string_view pattern, Args&&... args) {
    node::Select out{{std::string()}, {}};
    std::size_t pos = 0;
    auto one = [&](auto&& arg) {
        const std::size_t hole = pattern.find("{}", pos);
        if (hole == std::string_view::npos) {
            return;
        }
        out.pieces.back().append(pattern.substr(pos, hole - pos));
        if constexpr (detail::is_plan<decltype(arg)>) {
            out.inputs.emplace_back(std::forward<decltype(arg)>(arg));
            out.pieces.emplace_back();
        } else {
            ::text::detail::append(out.pieces.back(), arg);
        }
        pos = hole + 2;
    };
    (one(std::forward<Args>(args)), ...);
    out.pieces.back().append(pattern.substr(pos));
    return out;
}

} // namespace analytics::plan
