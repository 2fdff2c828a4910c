/*
 * Builds SQL text from a plan without running it. `to_sql` picks the Compiler overload for the
 * outermost node, and that overload wraps the text of its inputs, which comes from `to_sql` again,
 * so the innermost node ends up in the deepest sub-query. The same WorkingNames must go down the
 * whole tree, because each level refers to the record-order column its input produced. The storing
 * functions wrap the finished SELECT and take that column out again.
 */
#include "analytics/plan/sqlgen.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "base/names.hpp"
#include "base/text.hpp"

namespace analytics::sqlgen {
namespace {

using namespace plan;

// Expressions go in as they are and only the output names are quoted. An empty list gives empty
// text, so a caller must not put a comma before it unchecked.
std::string named_list(const std::vector<NamedSql>& items) {
    std::string out;
    for (const auto& [sql, name] : items) {
        out += (out.empty() ? "" : ", ") + sql + " AS " + names::quote_ident(name);
    }
    return out;
}

using ::text::join;

struct Compiler {
    const WorkingNames& names;

    std::string rn() const { return names.rn(); }
    std::string sub(const LogicalPlan& plan) const { return sqlgen::sub(plan, names); }

    // Expects one more piece than inputs, as `plan::select` builds them. Inputs go in without
    // parentheses, unlike in the other nodes, so the pattern has to write its own around a hole
    // used as a sub-query.
    std::string operator()(const node::Select& n) const {
        std::string out = n.pieces.front();
        for (std::size_t i = 0; i < n.inputs.size(); ++i) {
            out += to_sql(*n.inputs[i], names) + n.pieces[i + 1];
        }
        return out;
    }

    std::string operator()(const node::Scan& n) const {
        return text::format("SELECT rowid AS {}, * FROM {}", rn(), n.table);
    }

    std::string operator()(const node::Scope& n) const {
        std::string input = sub(*n.input);
        // Record numbers are 0-based and survive this cut: from_row 5 drops records 0 to 4, and
        // the first row left is still number 5.
        if (n.from_row != 0) {
            input = text::format("(SELECT * FROM {} WHERE {} >= {})", input, rn(), limit_count(n.from_row));
        }
        // The running bool_and stays true until the first record that fails and is false from
        // there on. It skips NULLs, so without the coalesce an unknown condition would not end the
        // scope: true, true, NULL, true gives true, true, false, false and keeps two rows.
        if (n.while_condition) {
            const std::string ok = names.column("ok");
            input = text::format(
                "(SELECT * EXCLUDE ({}) FROM (SELECT *, bool_and(coalesce({}, false)) OVER (ORDER BY "
                "{} ROWS BETWEEN UNBOUNDED PRECEDING AND CURRENT ROW) AS {} FROM {}) WHERE {})",
                ok, *n.while_condition, rn(), ok, input, ok);
        }
        // Without the ORDER BY the engine would be free to choose which rows fill the limit. A
        // limit of 0 is still a limit and gives no rows.
        if (n.limit) {
            return text::format("SELECT * FROM {} ORDER BY {} LIMIT {}", input, rn(), limit_count(*n.limit));
        }
        return "SELECT * FROM " + input;
    }

    // The rows left keep their numbers, so gaps can appear; later nodes may rely on the order of
    // the numbers, not on their being consecutive.
    std::string operator()(const node::Filter& n) const {
        return text::format("SELECT * FROM {} WHERE {}", sub(*n.input), n.predicate);
    }

    std::string operator()(const node::Project& n) const {
        return text::format("SELECT {}, {} FROM {}", rn(), named_list(n.items), sub(*n.input));
    }

    // The old record number is the last key, which makes the sort stable, and is then excluded so
    // that the new one is the sole column of that name. Without keys this just closes gaps: 2, 5,
    // 9 becomes 0, 1, 2.
    std::string operator()(const node::Sort& n) const {
        const std::string keys = n.keys.empty() ? rn() : order_list(n.keys) + ", " + rn();
        return text::format("SELECT row_number() OVER (ORDER BY {}) - 1 AS {}, * EXCLUDE ({}) FROM {}", keys,
                            rn(), rn(), sub(*n.input));
    }

    // Without groups the result is a single row with no record-order column. With groups, the
    // window runs after GROUP BY, so it numbers the groups in key order, a NULL key last.
    std::string operator()(const node::Aggregate& n) const {
        if (n.groups.empty()) {
            return text::format("SELECT {} FROM {}", named_list(n.aggregates), sub(*n.input));
        }
        std::vector<std::string> order;
        std::vector<std::string> keys;
        for (const auto& group : n.groups) {
            order.push_back(group.first + " NULLS LAST");
            keys.push_back(group.first);
        }
        std::string select = named_list(n.groups);
        if (!n.aggregates.empty()) {
            select += ", " + named_list(n.aggregates);
        }
        return text::format("SELECT row_number() OVER (ORDER BY {}) - 1 AS {}, {} FROM {} GROUP BY {}",
                            join(order), rn(), select, sub(*n.input), join(keys));
    }
};

} // namespace

// A node type added to the variant without an overload in Compiler does not compile here.
std::string to_sql(const LogicalPlan& plan, const WorkingNames& names) {
    return std::visit(Compiler{names}, plan.node);
}

std::uint64_t limit_count(std::uint64_t count) {
    // No table holds more rows than the largest count the engine takes, so a larger count selects
    // the same rows.
    return std::min(count, static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()));
}

std::string sub(const LogicalPlan& plan, const WorkingNames& names) {
    return "(" + to_sql(plan, names) + ")";
}

// `select` must carry the record-order column, since EXCLUDE refuses a name it cannot find. ORDER
// BY may still use the column although the output leaves it out.
std::string stored_rows_sql(std::string_view select, const WorkingNames& names, bool in_order) {
    const std::string rn = names.rn();
    // The engine keeps the order in which a query delivers its rows when it stores them.
    if (in_order) {
        return text::format("SELECT * EXCLUDE ({}) FROM ({})", rn, select);
    }
    return text::format("SELECT * EXCLUDE ({}) FROM ({}) ORDER BY {}", rn, select, rn);
}

plan::LogicalPlan numbered(plan::LogicalPlan plan, const WorkingNames& names) {
    return plan::select("SELECT row_number() OVER () - 1 AS {}, * FROM ({})", names.rn(), std::move(plan));
}

// Recognises a plan made by `numbered` by comparing its text pieces with those of a sample built
// over an empty Scan, so a change to that pattern is followed here. The names must match too, as
// the prefix is part of the pieces. On a match `in_order` plays no part.
std::string stored_rows_sql(const plan::LogicalPlan& plan, const WorkingNames& names, bool in_order) {
    const auto* select = std::get_if<node::Select>(&plan.node);
    const auto numbering = std::get<node::Select>(numbered(node::Scan{}, names).node).pieces;
    if (select != nullptr && select->inputs.size() == 1 && select->pieces == numbering) {
        // The constant stands in for the numbering, so that the same columns are left out.
        return text::format("SELECT * EXCLUDE ({}) FROM (SELECT 0 AS {}, * FROM ({}))", names.rn(),
                            names.rn(), to_sql(*select->inputs.front(), names));
    }
    return stored_rows_sql(to_sql(plan, names), names, in_order);
}

std::string create_table_sql(std::string_view select, std::string_view table, const WorkingNames& names,
                             bool in_order) {
    return text::format("CREATE TABLE {} AS {}", table, stored_rows_sql(select, names, in_order));
}

// NULLS LAST is written for both directions, so NULLs stay at the end when a key turns descending.
std::string order_list(const std::vector<SortKey>& keys) {
    std::vector<std::string> parts;
    for (const auto& key : keys) {
        parts.push_back(key.sql + (key.descending ? " DESC" : " ASC") + " NULLS LAST");
    }
    return join(parts);
}

} // namespace analytics::sqlgen
