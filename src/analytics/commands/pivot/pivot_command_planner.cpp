/*
 * Turns a parsed pivot into one nested SQL plan: an inner query aggregates over grouping sets, and
 * an outer one labels, numbers and sorts the rows. Names are resolved first, then the distinct
 * column combinations are read from the data, because the shape of the result depends on them.
 * Those combinations become value columns, whose filters turn into FILTER conditions on the
 * aggregates. One name registry runs through the whole plan, so the order in which names are taken
 * decides which of two equal names gets a suffix. The first error stops planning and is returned.
 */
#include "analytics/commands/pivot/pivot_command_planner.hpp"

#include <algorithm>
#include <array>

#include "analytics/commands/summary_support.hpp"
#include "analytics/sqlgen.hpp"
#include "base/names.hpp"
#include "base/text.hpp"

namespace analytics::commands::pivot_command_planner {
namespace {

using analytics::error::CommandError;
using binder::Ty;
using summary_support::join;
using Combination = std::vector<std::optional<std::string>>;

using planner::Names;
// Bounds the combinations, not the finished columns: several values per combination, subtotals and
// totals come on top of it.
constexpr std::size_t most_combinations = planner::most_value_columns;

// Lets helpers with different planned result types return the same kind of error directly.
std::unexpected<CommandError> general(std::string message) {
    return std::unexpected(CommandError::general(std::move(message)));
}

// How a default label names each aggregate: "Sum of Amount".
constexpr std::array<std::string_view, 5> label_prefixes = {"Sum", "Count", "Average", "Min", "Max"};

// One requested aggregate after name resolution. The label is not yet unique; that is settled when
// value_columns takes the final names.
struct Value {
    std::optional<std::string> sql; // absent for a count of records
    PivotFunction function;
    std::string label;
};

// One output column. The filters match the COLUMNS fields from the left and may be fewer than the
// fields: a subtotal holds a prefix, and a total holds none. value_index points into the resolved
// values.
struct ValueColumn {
    Combination filters;
    std::string name;
    std::size_t value_index;
};

// Joins the first count values, so count must not exceed the size of the combination. {"East",
// absent} with count 2 gives "East | (blank)", and with count 1 gives "East".
std::string combination_text(const Combination &values, std::size_t count) {
    std::vector<std::string> parts;
    for (std::size_t i = 0; i < count; ++i) {
        parts.push_back(values[i].value_or("(blank)"));
    }
    return join(parts, " | ");
}

// Keeps the order of the command's values, since value_index relies on it. An entry without a
// field keeps the empty SQL and the label "Count".
planner::Planned<std::vector<Value>> resolve_values(const PivotCommand &command,
                                                    const planner::Context &context) {
    std::vector<Value> out;
    for (const auto &entry : command.values) {
        Value value{std::nullopt, entry.function, "Count"};
        if (entry.field) {
            auto resolved = context.analysis_expression(*entry.field);
            if (!resolved) {
                return forward_error(std::move(resolved));
            }
            const Ty type = resolved->second;
            // Only sums and averages need numbers; the other functions also take texts or dates,
            // as long as the type is supported.
            const bool additive =
                entry.function == PivotFunction::Sum || entry.function == PivotFunction::Avg;
            if (additive && type != Ty::Number) {
                return general(text::format("PIVOT: {} needs a numeric field; '{}' is {}",
                                            function_word(entry.function), *entry.field,
                                            type.display_name()));
            }
            if (type == Ty::Unsupported) {
                return general(text::format("PIVOT: '{}' has a type that can't be aggregated", *entry.field));
            }
            // The enum value indexes label_prefixes, so both must list the functions in the same
            // order.
            value.sql = std::move(resolved->first);
            value.label = text::format("{} of {}", label_prefixes[static_cast<std::size_t>(entry.function)],
                                       *entry.field);
        }
        if (entry.label) {
            value.label = *entry.label;
        }
        out.push_back(std::move(value));
    }
    return out;
}

// The distinct combinations of the COLUMNS values in the engine's order of the values, NULL last.
planner::Planned<std::vector<Combination>> combinations(const std::vector<std::string> &columns,
                                                        const std::string &base,
                                                        const planner::Context &context) {
    // The inner query removes duplicates and the outer one sorts by the original columns, while
    // the casts affect only what is returned. Numbers therefore sort as 2, 10 and not as the texts
    // "10", "2".
    std::vector<std::string> casts;
    std::vector<std::string> order;
    for (const auto &column : columns) {
        casts.push_back(text::format("CAST({} AS VARCHAR)", column));
        order.push_back(column + " NULLS LAST");
    }
    const std::string sql =
        text::format("SELECT {} FROM (SELECT DISTINCT {} FROM ({})) ORDER BY {} LIMIT {}", join(casts, ", "),
                     join(columns, ", "), base, join(order, ", "), most_combinations + 1);
    auto result = context.conn.query(sql);
    if (!result) {
        return general(text::format("PIVOT: {}", result.error().message));
    }
    // The query asks for one row more than allowed, so a full result proves there are too many
    // without reading them all.
    if (result->row_count() > most_combinations) {
        return general(
            text::format("PIVOT: the COLUMNS {} more than {} different values. Choose a field with fewer "
                         "values, or move it to ROWS.",
                         columns.size() == 1 ? "field has" : "fields have, together,", most_combinations));
    }
    std::vector<Combination> out;
    for (std::uint64_t row = 0; row < result->row_count(); ++row) {
        Combination values;
        for (std::uint64_t col = 0; col < columns.size(); ++col) {
            values.push_back(result->text(col, row));
        }
        out.push_back(std::move(values));
    }
    return out;
}

// Expects combos sorted, so that equal prefixes are neighbours. With one value and the
// combinations (2024, Q1), (2024, Q2), (2025, Q1), the columns are "2024 | Q1", "2024 | Q2", "2024
// Total", "2025 | Q1", "2025 Total" and "Grand Total".
std::vector<ValueColumn> value_columns(const PivotCommand &command, std::size_t c,
                                       const std::vector<Value> &values,
                                       const std::vector<Combination> &combos, Names &names) {
    std::vector<ValueColumn> out;
    auto group = [&](const std::string &text, const Combination &filters) {
        for (std::size_t i = 0; i < values.size(); ++i) {
            // A single value leaves its label out, giving "2024"; with several, each column needs
            // it, as in "2024 | Sum of Amount".
            const std::string base = text.empty()         ? values[i].label
                                     : values.size() == 1 ? text
                                                          : text + " | " + values[i].label;
            out.push_back(ValueColumn{filters, names.take(base), i});
        }
    };
    // Without COLUMNS the unfiltered values are already the totals, so a grand total column would
    // only repeat them.
    if (c == 0) {
        group("", {});
        return out;
    }
    for (std::size_t k = 0; k < combos.size(); ++k) {
        group(combination_text(combos[k], c), combos[k]);
        if (!command.subtotals || c < 2) {
            continue;
        }
        // Goes from the longest prefix to the shortest, so inner subtotals come before outer ones.
        // The check for c < 2 above keeps c - 1 at 1 or more.
        for (std::size_t e = c - 1; e >= 1; --e) {
            // A prefix group ends at the last combination, or where the next one differs within
            // its first e values.
            const bool closes =
                k + 1 == combos.size() ||
                !std::equal(combos[k].begin(), combos[k].begin() + static_cast<std::ptrdiff_t>(e),
                            combos[k + 1].begin());
            if (closes) {
                const Combination prefix(combos[k].begin(),
                                         combos[k].begin() + static_cast<std::ptrdiff_t>(e));
                group(combination_text(combos[k], e) + " Total", prefix);
            }
        }
    }
    // Empty filters make these columns cover all records of the output row.
    if (command.grand_total) {
        for (std::size_t i = 0; i < values.size(); ++i) {
            const std::string base = values.size() == 1 ? "Grand Total" : "Total " + values[i].label;
            out.push_back(ValueColumn{{}, names.take(base), i});
        }
    }
    return out;
}

// Keeps "no records" apart from a zero: a cell without matching records is NULL. If three records
// match but their field is NULL, counting the field gives 0. The remaining functions already yield
// NULL when nothing matches.
std::string aggregate(const Value &value, const std::vector<std::string> &conditions) {
    const std::string filter =
        conditions.empty() ? "" : text::format(" FILTER (WHERE {})", join(conditions, " AND "));
    const std::string records = "count(*)" + filter;
    if (!value.sql) {
        return text::format("NULLIF({}, 0)", records);
    }
    if (value.function == PivotFunction::Count) {
        return text::format("CASE WHEN {} = 0 THEN NULL ELSE count({}){} END", records, *value.sql, filter);
    }
    return text::format("{}({}){}", text::ascii_lower(function_word(value.function)), *value.sql, filter);
}

} // namespace

std::string lit(std::string_view text) { return names::quote_literal(text); }

// Doubled quotes inside become one, so "a""b" in quotes reads a"b. Text that is not enclosed in
// quotes comes back unchanged, including a lone quote character.
std::string unquote(std::string_view identifier) {
    if (identifier.size() < 2 || identifier.front() != '"' || identifier.back() != '"') {
        return std::string(identifier);
    }
    std::string out;
    const std::string_view inner = identifier.substr(1, identifier.size() - 2);
    for (std::size_t i = 0; i < inner.size(); ++i) {
        out += inner[i];
        if (inner[i] == '"' && i + 1 < inner.size() && inner[i + 1] == '"') {
            ++i;
        }
    }
    return out;
}

// Stops at the shorter list, so a subtotal's prefix leaves the later fields unrestricted. The cast
// is the same as in combinations, so the text read there finds its records again. NULL needs its
// own test because an equality with NULL is never true.
std::vector<std::string> value_conditions(const std::vector<std::optional<std::string>> &values,
                                          const std::vector<std::string> &fields) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < values.size() && i < fields.size(); ++i) {
        out.push_back(values[i] ? text::format("CAST({} AS VARCHAR) = {}", fields[i], lit(*values[i]))
                                : text::format("{} IS NULL", fields[i]));
    }
    return out;
}

// Duplicates are kept here; plan removes them afterwards.
planner::Planned<std::vector<std::string>> resolve_fields(const std::vector<std::string> &names,
                                                          const planner::Context &context) {
    std::vector<std::string> out;
    for (const auto &name : names) {
        auto field = context.field(name);
        if (!field) {
            return forward_error(std::move(field));
        }
        out.push_back(std::move(*field));
    }
    return out;
}

// Needs at least one row field: r - 1 is computed without a check, and the sorting and labels
// refer to __g0 and __r0.
planner::Planned<plan::PlannedCommand> plan(PivotCommand command, const planner::Context &context) {
    auto rows = resolve_fields(command.rows, context);
    if (!rows) {
        return forward_error(std::move(rows));
    }
    const std::vector<std::string> row_ids = planner::dedup_ci(*rows);
    // Row names are registered first and unchanged, so value columns must give way to them. Entry
    // i has to stay the name of row field i, because the projection reads it back by index.
    Names names;
    for (const auto &id : row_ids) {
        names.taken.push_back(unquote(id));
    }
    auto columns = resolve_fields(command.columns, context);
    if (!columns) {
        return forward_error(std::move(columns));
    }
    const std::vector<std::string> column_ids = planner::dedup_ci(*columns);
    for (const auto &column : column_ids) {
        for (const auto &row : row_ids) {
            if (names::equal_ignore_ascii_case(column, row)) {
                return general(
                    text::format("PIVOT: '{}' can't be both a row and a column field", unquote(column)));
            }
        }
    }
    auto values = resolve_values(command, context);
    if (!values) {
        return forward_error(std::move(values));
    }
    auto input = context.base(command.scope);
    if (!input) {
        return forward_error(std::move(input));
    }
    std::vector<Combination> combos;
    // The input is rendered to SQL here while it is still intact; it is moved into the grouped
    // plan further down.
    if (!column_ids.empty()) {
        // The value columns depend on the data, so the scope is read once while planning.
        auto found = combinations(column_ids, sqlgen::to_sql(*input), context);
        if (!found) {
            return forward_error(std::move(found));
        }
        combos = std::move(*found);
    }
    const std::vector<ValueColumn> value_cols =
        value_columns(command, column_ids.size(), *values, combos, names);
    // Taken after the value columns, so a value labelled "Level" keeps its name and this helper
    // column gets the suffix.
    const std::string row_type = names.take("Row Type");
    const std::string level = names.take("Level");

    // The inner query uses the aliases __r, __g and __v with an index, so display names matter
    // only in the outer projection. GROUPING gives 1 where a row is summed over that field.
    std::vector<std::string> select;
    std::vector<std::string> flags;
    const std::size_t r = row_ids.size();
    for (std::size_t i = 0; i < r; ++i) {
        select.push_back(text::format("{} AS __r{}", row_ids[i], i));
        flags.push_back(text::format("GROUPING({}) AS __g{}", row_ids[i], i));
    }
    select.insert(select.end(), flags.begin(), flags.end());
    for (std::size_t j = 0; j < value_cols.size(); ++j) {
        const auto &column = value_cols[j];
        select.push_back(text::format(
            "{} AS __v{}",
            aggregate((*values)[column.value_index], value_conditions(column.filters, column_ids)), j));
    }
    // For the rows region and city the sets are (region, city), (region) and (). With one row
    // field the subtotal loop does not run.
    std::vector<std::string> sets = {"(" + join(row_ids, ", ") + ")"};
    if (command.subtotals) {
        for (std::size_t u = r - 1; u >= 1; --u) {
            sets.push_back("(" + join(std::vector<std::string>(row_ids.begin(), row_ids.begin() + u), ", ") +
                           ")");
        }
    }
    if (command.grand_total) {
        sets.push_back("()");
    }
    plan::LogicalPlan grouped = plan::select("SELECT {} FROM ({}) GROUP BY GROUPING SETS ({})",
                                             join(select, ", "), std::move(*input), join(sets, ", "));

    // The grand total sorts last because __g0 is ascending. The later flags are descending, so a
    // subtotal stands above its details: East, then East with each city.
    std::vector<std::string> order = {"__g0", "__r0 NULLS LAST"};
    std::vector<std::string> level_flags = {"__g0"};
    for (std::size_t i = 1; i < r; ++i) {
        order.push_back(text::format("__g{} DESC", i));
        order.push_back(text::format("__r{} NULLS LAST", i));
        level_flags.push_back(text::format("__g{}", i));
    }
    const std::string order_list = join(order, ", ");
    // Numbers from 0. The window and the final ORDER BY share order_list, so the numbers match the
    // row positions.
    std::vector<std::string> projection = {
        text::format("row_number() OVER (ORDER BY {}) - 1 AS {}", order_list, sqlgen::rn())};
    // The flag tells a summed-over field from a real NULL: the first shows NULL, the second
    // "(blank)". For the first field the grand total case must come earlier, as the first match
    // wins.
    for (std::size_t i = 0; i < r; ++i) {
        const std::string grand = i == 0 ? text::format("WHEN __g0 = 1 THEN {}", lit("Grand Total")) : "";
        projection.push_back(
            text::format("CASE {} WHEN __g{} = 1 THEN NULL ELSE COALESCE(CAST(__r{} AS VARCHAR), {}) "
                         "END AS {}",
                         grand, i, i, lit("(blank)"), names::quote_ident(names.taken[i])));
    }
    for (std::size_t j = 0; j < value_cols.size(); ++j) {
        projection.push_back(text::format("__v{} AS {}", j, names::quote_ident(value_cols[j].name)));
    }
    // The grand total is tested first because its last flag is 1 as well. Subtotals drop fields
    // from the right, so the last flag alone identifies them.
    projection.push_back(
        text::format("CASE WHEN __g0 = 1 THEN {} WHEN __g{} = 1 THEN 'Subtotal' ELSE 'Detail' END AS {}",
                     lit("Grand Total"), r - 1, names::quote_ident(row_type)));
    // Counts the row fields still grouped: with two fields, 2 for a detail, 1 for a subtotal and 0
    // for the grand total.
    projection.push_back(text::format("CAST({} - ({}) AS INTEGER) AS {}", r, join(level_flags, " + "),
                                      names::quote_ident(level)));
    plan::LogicalPlan pivoted =
        plan::select("SELECT {} FROM ({}) ORDER BY {}", join(projection, ", "), std::move(grouped), order_list);
    return planner::table("PIVOT", std::move(pivoted), command.output.to, command.output.append, command.output.open);
}

} // namespace analytics::commands::pivot_command_planner
