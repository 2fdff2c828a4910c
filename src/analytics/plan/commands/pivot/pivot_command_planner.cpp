/*
 * Builds a cross table in SQL: records are grouped by the ROWS and COLUMNS fields at every level
 * asked for, and the groups are then spread so that each column combination becomes a set of value
 * columns. Without COLUMNS fields the plan is complete at once. Otherwise the run first reads the
 * distinct combinations, and a callback builds the rest, since the output columns depend on them.
 * Internal names tie the steps together by index: __r and __c for keys, __x for inputs, __a for
 * aggregates, __g for row flags and __e for the column level.
 */
#include "analytics/plan/commands/pivot/pivot_command_planner.hpp"

#include <algorithm>
#include <array>

#include "analytics/plan/commands/summary_support.hpp"
#include "analytics/plan/sqlgen.hpp"
#include "base/names.hpp"
#include "base/text.hpp"

namespace analytics::commands::pivot_command_planner {
namespace {

using analytics::error::CommandError;
using binder::Ty;
using summary_support::join;
using Combination = std::vector<std::optional<std::string>>;

using planner::Names;
constexpr std::size_t most_combinations = planner::most_value_columns;

using analytics::error::general;

// How a default label names each aggregate: "Sum of Amount".
constexpr std::array<std::string_view, 5> label_prefixes = {"Sum", "Count", "Average", "Min", "Max"};

// An entry's position in its vector is its identity later on: entry 2 reads __x2 and yields __a2.
struct Value {
    std::optional<std::string> sql; // absent for a count of records
    PivotFunction function;
    std::string label;
};

// The length of `filters` gives the column level: all COLUMNS fields for a combination, fewer for
// a column subtotal, none for the grand total. An absent element inside it stands for a NULL
// value, not for a missing field.
struct ValueColumn {
    Combination filters;
    std::string name;
    std::size_t value_index;
};

// Uses only the first `count` values: ("2023", NULL) gives `2023 | (blank)` for 2 and `2023` for
// 1. `count` must not exceed the size of `values`.
std::string combination_text(const Combination& values, std::size_t count) {
    std::vector<std::string> parts;
    for (std::size_t i = 0; i < count; ++i) {
        parts.push_back(values[i].value_or("(blank)"));
    }
    return join(parts, " | ");
}

planner::Planned<std::vector<Value>> resolve_values(const PivotCommand& command,
                                                    const planner::Context& context) {
    std::vector<Value> out;
    for (const auto& entry : command.values) {
        // An entry without a field counts records; it keeps this label and has no SQL of its own.
        Value value{std::nullopt, entry.function, "Count"};
        if (entry.field) {
            auto resolved = TRY(context.analysis_expression(*entry.field));
            const Ty type = resolved.second;
            // Only sums and averages need numbers; counts, minimums and maximums take any
            // supported type.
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
            value.sql = std::move(resolved.first);
            // The enum value indexes the array of prefixes, so both must keep the same order. The
            // prefix and the field name as typed give, for example, `Sum of Amount`.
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

// The query of the distinct combinations of the COLUMNS values in the engine's order of the values,
// NULL last, one more than the cap when there are too many.
std::string combinations_sql(const std::vector<std::string>& columns, const std::string& base) {
    // Values are returned as text but sorted in their own type, so 9 comes before 10. The sort
    // also puts combinations with equal leading values next to each other, which the column
    // subtotals depend on.
    std::vector<std::string> casts;
    std::vector<std::string> order;
    for (const auto& column : columns) {
        casts.push_back(text::format("CAST({} AS VARCHAR)", column));
        order.push_back(column + " NULLS LAST");
    }
    return text::format("SELECT {} FROM (SELECT DISTINCT {} FROM ({})) ORDER BY {} LIMIT {}",
                        join(casts, ", "), join(columns, ", "), base, join(order, ", "),
                        most_combinations + 1);
}

// Lists the output columns from left to right: each combination, the subtotals that end after it,
// and the grand total last. Each of these places yields one column for every value entry.
std::vector<ValueColumn> value_columns(const PivotCommand& command, std::size_t c,
                                       const std::vector<Value>& values,
                                       const std::vector<Combination>& combos, Names& names) {
    std::vector<ValueColumn> out;
    // Names the columns of one place. For the text `2023` and a single value entry the name is
    // `2023`; with entries labelled A and B it is `2023 | A` and `2023 | B`; without text it is
    // the entry's label.
    auto group = [&](const std::string& text, const Combination& filters) {
        for (std::size_t i = 0; i < values.size(); ++i) {
            const std::string base = text.empty()         ? values[i].label
                                     : values.size() == 1 ? text
                                                          : text + " | " + values[i].label;
            out.push_back(ValueColumn{filters, names.take(base), i});
        }
    };
    // Without COLUMNS fields there is nothing to total across, so the function returns before the
    // grand total columns.
    if (c == 0) {
        group("", {});
        return out;
    }
    for (std::size_t k = 0; k < combos.size(); ++k) {
        group(combination_text(combos[k], c), combos[k]);
        // With a single COLUMNS field the only shorter prefix is the empty one, which is the grand
        // total.
        if (!command.subtotals || c < 2) {
            continue;
        }
        // Longer prefixes come first, so inner subtotals stand before outer ones: with three
        // fields, the total of the first two and then that of the first.
        for (std::size_t e = c - 1; e >= 1; --e) {
            // A prefix ends when the next combination differs in its first e values or there is
            // none. For (2023, Q1), (2023, Q2), (2024, Q1) and e = 1, `2023 Total` follows the
            // second and `2024 Total` the third. This needs the sorted order of the query.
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
    if (command.grand_total) {
        for (std::size_t i = 0; i < values.size(); ++i) {
            const std::string base = values.size() == 1 ? "Grand Total" : "Total " + values[i].label;
            out.push_back(ValueColumn{{}, names.take(base), i});
        }
    }
    return out;
}

// One value entry over the records of a group, named __a{index}. A cell without records is NULL for
// the counts too (the total over an empty input is such a group); a count of a field whose records
// are all NULL is 0.
std::string aggregate(const Value& value, std::size_t index) {
    if (!value.sql) {
        return text::format("NULLIF(count(*), 0) AS __a{}", index);
    }
    if (value.function == PivotFunction::Count) {
        return text::format("CASE WHEN count(*) = 0 THEN NULL ELSE count(__x{}) END AS __a{}", index, index);
    }
    // The lower-cased keyword serves directly as the engine's function name, as in `sum(__x0) AS
    // __a0`.
    return text::format("{}(__x{}) AS __a{}", text::ascii_lower(function_word(value.function)), index, index);
}

// The prefixes of `ids` that the grouping needs, longest first: all of them, then (with subtotals)
// each shorter one down to a single field, then (with the total) none.
std::vector<std::size_t> levels(std::size_t count, bool subtotals, bool total) {
    // Three fields with subtotals and total give 3, 2, 1, 0; with neither they give just 3. No
    // fields give the single level 0, so that the other axis still has something to combine with.
    std::vector<std::size_t> out;
    if (count > 0) {
        out.push_back(count);
    }
    // For a count of 0 the unsigned start value wraps around, but the test on `count` comes before
    // the one on `u` and keeps the loop from running.
    for (std::size_t u = count - 1; subtotals && count >= 2 && u >= 1; --u) {
        out.push_back(u);
    }
    if (total || count == 0) {
        out.push_back(0);
    }
    return out;
}

// ("__r", 2) gives `__r0, __r1`; a count of 0 gives an empty string.
std::string prefix(std::string_view stem, std::size_t count) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < count; ++i) {
        out.push_back(text::format("{}{}", stem, i));
    }
    return join(out, ", ");
}

// The rest of the plan once the COLUMNS combinations are known (none without COLUMNS fields).
plan::Next pivoted(const PivotCommand& command, const std::vector<std::string>& row_ids,
                   const std::vector<std::string>& column_ids, const std::vector<Value>& values, Names names,
                   plan::LogicalPlan input, const plan::WorkingNames& work,
                   const std::vector<Combination>& combos) {
    // Value columns take their names before Row Type and Level do. The row field names were put
    // into `names` earlier and stay at its front, where the projection reads them by index.
    const std::vector<ValueColumn> value_cols =
        value_columns(command, column_ids.size(), values, combos, names);
    const std::string row_type = names.take("Row Type");
    const std::string level = names.take("Level");

    const std::size_t r = row_ids.size();
    const std::size_t c = column_ids.size();
    // The records reduced to internal names first, so that no later step binds a user's column.
    std::vector<std::string> inputs;
    for (std::size_t i = 0; i < r; ++i) {
        inputs.push_back(text::format("{} AS __r{}", row_ids[i], i));
    }
    for (std::size_t i = 0; i < c; ++i) {
        // Column keys become text because the combinations were read as text and are compared with
        // them below. Row keys keep their type, so rows sort by value.
        inputs.push_back(text::format("CAST({} AS VARCHAR) AS __c{}", column_ids[i], i));
    }
    for (std::size_t i = 0; i < values.size(); ++i) {
        // A count of records has no input column, so the __x numbers may have gaps; they still
        // agree with the entry's index.
        if (const auto& sql = values[i].sql) {
            inputs.push_back(text::format("{} AS __x{}", *sql, i));
        }
    }
    // Every cell is one group of one aggregation: a row level (details, subtotals, the total) with a
    // column level (combinations, column subtotals, the total). Its memory follows the groups that
    // hold records, not the number of value columns.
    std::vector<std::string> sets;
    // Two ROWS fields and one COLUMNS field, with subtotals and total, give row levels 2, 1, 0 and
    // column levels 1, 0, so six sets: (__r0, __r1, __c0), (__r0, __r1), (__r0, __c0), (__r0),
    // (__c0) and ().
    for (const std::size_t u : levels(r, command.subtotals, command.grand_total)) {
        for (const std::size_t e : levels(c, command.subtotals, command.grand_total)) {
            std::vector<std::string> keys;
            if (u > 0) {
                keys.push_back(prefix("__r", u));
            }
            if (e > 0) {
                keys.push_back(prefix("__c", e));
            }
            sets.push_back("(" + join(keys, ", ") + ")");
        }
    }
    // A key that a grouping set leaves out is NULL in the result, just like a key whose value is
    // NULL. The GROUPING flags tell them apart: 1 means left out.
    std::vector<std::string> select;
    std::vector<std::string> row_flags;
    std::vector<std::string> row_keys;
    for (std::size_t i = 0; i < r; ++i) {
        select.push_back(text::format("__r{}", i));
        row_flags.push_back(text::format("GROUPING(__r{}) AS __g{}", i, i));
        row_keys.push_back(text::format("__g{}, __r{}", i, i));
    }
    select.insert(select.end(), row_flags.begin(), row_flags.end());
    std::vector<std::string> column_flags;
    for (std::size_t i = 0; i < c; ++i) {
        select.push_back(text::format("__c{}", i));
        column_flags.push_back(text::format("GROUPING(__c{})", i));
    }
    // __e counts the column keys that take part in a group. With two COLUMNS fields, a subtotal
    // over the first has flags 0 and 1, so __e is 2 - 1 = 1.
    if (c > 0) {
        select.push_back(text::format("{} - ({}) AS __e", c, join(column_flags, " + ")));
    }
    for (std::size_t i = 0; i < values.size(); ++i) {
        select.push_back(aggregate(values[i], i));
    }
    plan::LogicalPlan grouped =
        plan::select("SELECT {} FROM (SELECT {} FROM ({})) GROUP BY GROUPING SETS ({})", join(select, ", "),
                     join(inputs, ", "), std::move(input), join(sets, ", "));

    // The value column j shows aggregate value_index of the group whose column key is its filters.
    std::vector<std::string> cells;
    // Stays empty when no spreading is needed, and the final query is chosen by that.
    std::optional<std::string> spread_sql;
    if (c == 0) {
        // Each row group is already one output row here, so a cell is the aggregate itself.
        for (const auto& column : value_cols) {
            cells.push_back(text::format("__a{}", column.value_index));
        }
    } else if (!value_cols.empty()) {
        // Each distinct filter list (a combination, a column subtotal, the total) gets a number, and
        // the engine's PIVOT spreads the groups over those numbers.
        std::vector<Combination> keys;
        std::vector<std::string> key_rows;
        for (const auto& column : value_cols) {
            // Several value entries share one filter list, so its number is looked up first and a
            // new row is added only for an unseen list.
            const auto found = std::find(keys.begin(), keys.end(), column.filters);
            const std::size_t k = static_cast<std::size_t>(found - keys.begin());
            if (found == keys.end()) {
                keys.push_back(column.filters);
                // A row holds the number, the filter length and the values padded with NULL. With
                // two fields, the subtotal ("2023") as number 1 is (1, 1, '2023', NULL), while the
                // combination ("2023", NULL) has length 2; without the length the two would be
                // confused.
                std::vector<std::string> row = {std::to_string(k), std::to_string(column.filters.size())};
                for (std::size_t i = 0; i < c; ++i) {
                    row.push_back(i < column.filters.size() && column.filters[i] ? lit(*column.filters[i])
                                                                                 : "NULL");
                }
                key_rows.push_back("(" + join(row, ", ") + ")");
            }
            // This must equal the name PIVOT gives its output: the key number, an underscore and
            // the alias v{i} set below. Value entry 1 under key 3 is thus read from "3_v1".
            cells.push_back(names::quote_ident(text::format("{}_v{}", k, column.value_index)));
        }
        std::vector<std::string> matches = {"k.__e = a.__e"};
        std::vector<std::string> key_names = {"__k", "__e"};
        for (std::size_t i = 0; i < c; ++i) {
            // A plain `=` is never true for NULL, so blank combinations and the padded subtotal
            // rows would lose their cells.
            matches.push_back(text::format("k.__c{} IS NOT DISTINCT FROM a.__c{}", i, i));
            key_names.push_back(text::format("__c{}", i));
        }
        std::vector<std::string> numbers;
        for (std::size_t k = 0; k < keys.size(); ++k) {
            numbers.push_back(std::to_string(k));
        }
        std::vector<std::string> spread;
        for (std::size_t i = 0; i < values.size(); ++i) {
            // Grouping leaves at most one row for a given row group and key number, so first()
            // just picks it. A pair without such a row becomes NULL.
            spread.push_back(text::format("first(__a{}) AS v{}", i, i));
        }
        std::vector<std::string> carried;
        for (std::size_t i = 0; i < r; ++i) {
            carried.push_back(text::format("a.__r{}, a.__g{}", i, i));
        }
        for (std::size_t i = 0; i < values.size(); ++i) {
            carried.push_back(text::format("a.__a{}", i));
        }
        // Inside the PIVOT, the join attaches a key number to each group, and the explicit list of
        // numbers fixes which columns exist even if a row group has no records for some of them.
        spread_sql = text::format(
            "PIVOT (SELECT {}, k.__k FROM a JOIN (VALUES {}) k({}) ON {}) ON __k IN ({}) "
            "USING {} GROUP BY {}",
            join(carried, ", "), join(key_rows, ", "), join(key_names, ", "), join(matches, " AND "),
            join(numbers, ", "), join(spread, ", "), join(row_keys, ", "));
    } else {
        // No value column: only the row groups remain (an input without records).
        grouped = plan::select("SELECT DISTINCT {} FROM ({})", join(row_keys, ", "), std::move(grouped));
    }

    // The total has __g0 = 1 and sorts last. Further flags sort descending, so a subtotal stands
    // above its details: for key A, the row with __g1 = 1 comes before those with 0. This needs at
    // least one ROWS field, as __g0 and __r0 are named outright.
    std::vector<std::string> order = {"__g0", "__r0 NULLS LAST"};
    std::vector<std::string> level_flags = {"__g0"};
    for (std::size_t i = 1; i < r; ++i) {
        order.push_back(text::format("__g{} DESC", i));
        order.push_back(text::format("__r{} NULLS LAST", i));
        level_flags.push_back(text::format("__g{}", i));
    }
    const std::string order_list = join(order, ", ");
    std::vector<std::string> projection = {
        text::format("row_number() OVER (ORDER BY {}) - 1 AS {}", order_list, work.rn())};
    // A key that was left out shows NULL, and a real NULL shows `(blank)`. The first field carries
    // the `Grand Total` label, and its test must come first because that row also has __g0 = 1.
    for (std::size_t i = 0; i < r; ++i) {
        const std::string grand = i == 0 ? text::format("WHEN __g0 = 1 THEN {}", lit("Grand Total")) : "";
        projection.push_back(
            text::format("CASE {} WHEN __g{} = 1 THEN NULL ELSE COALESCE(CAST(__r{} AS VARCHAR), {}) "
                         "END AS {}",
                         grand, i, i, lit("(blank)"), names::quote_ident(names.taken[i])));
    }
    // `cells` was filled in the order of `value_cols`, so the same index joins an expression to
    // its column name.
    for (std::size_t j = 0; j < value_cols.size(); ++j) {
        projection.push_back(text::format("{} AS {}", cells[j], names::quote_ident(value_cols[j].name)));
    }
    // The last row flag marks a subtotal, since every shorter prefix leaves out the last field.
    // The total has that flag set too and is therefore tested before it.
    projection.push_back(
        text::format("CASE WHEN __g0 = 1 THEN {} WHEN __g{} = 1 THEN 'Subtotal' ELSE 'Detail' END AS {}",
                     lit("Grand Total"), r - 1, names::quote_ident(row_type)));
    // Level is the number of row keys in use: with three ROWS fields, a subtotal over the first
    // has flags 0, 1, 1 and gives 1; details give 3 and the grand total 0.
    projection.push_back(text::format("CAST({} - ({}) AS INTEGER) AS {}", r, join(level_flags, " + "),
                                      names::quote_ident(level)));
    plan::LogicalPlan pivoted = [&] {
        if (!spread_sql) {
            return plan::select("SELECT {} FROM ({}) ORDER BY {}", join(projection, ", "), std::move(grouped),
                                order_list);
        }
        // The spread rows are wide: they are numbered by joining the order of the narrow row groups
        // rather than sorted themselves, and stored in that order once.
        std::vector<std::string> renamed;
        std::vector<std::string> same;
        for (std::size_t i = 0; i < r; ++i) {
            renamed.push_back(text::format("__g{} AS __og{}, __r{} AS __or{}", i, i, i, i));
            // Keys are compared with their flags, because a subtotal and a detail row with a NULL
            // value would otherwise match each other. The renamed copies keep the two sides of the
            // join from having equal column names.
            same.push_back(text::format("__og{} = __g{} AND __or{} IS NOT DISTINCT FROM __r{}", i, i, i, i));
        }
        // Replaces the row_number() item, which has to be the first of the projection, with the
        // number computed in o.
        projection.front() = text::format("__n AS {}", work.rn());
        // The groups in a are read twice, once by the PIVOT and once for the row order in o.
        // MATERIALIZED has them computed a single time.
        return plan::select(
            "WITH a AS MATERIALIZED ({}), o AS (SELECT row_number() OVER (ORDER BY {}) - 1 AS __n, "
            "{} FROM (SELECT DISTINCT {} FROM a)) SELECT {} FROM ({}) JOIN o ON {}",
            std::move(grouped), order_list, join(renamed, ", "), join(row_keys, ", "), join(projection, ", "),
            *spread_sql, join(same, " AND "));
    }();
    return planner::table("PIVOT", std::move(pivoted), command.output.to, command.output.append,
                          command.output.open);
}

// The rest of the plan once the run has read the COLUMNS combinations (`combos`).
plan::Next spread(const PivotCommand& command, const std::vector<std::string>& row_ids,
                  const std::vector<std::string>& column_ids, const std::vector<Value>& values, Names names,
                  plan::LogicalPlan input, const plan::WorkingNames& work, Result<planner::Texts> combos) {
    if (!combos) {
        return general(text::format("PIVOT: {}", combos.error().message));
    }
    // The query asks for one row more than the cap, so a result above the cap proves there are too
    // many without reading them all.
    if (combos->size() > most_combinations) {
        return general(
            text::format("PIVOT: the COLUMNS {} more than {} different values. Choose a field with fewer "
                         "values, or move it to ROWS.",
                         column_ids.size() == 1 ? "field has" : "fields have, together,", most_combinations));
    }
    return pivoted(command, row_ids, column_ids, values, std::move(names), std::move(input), work, *combos);
}

} // namespace

std::string lit(std::string_view text) { return names::quote_literal(text); }

// `"a""b"` becomes `a"b`. Text that isn't enclosed in quotes, or is shorter than two characters,
// comes back unchanged.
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

// Pairs values with fields by position and stops at the shorter list. Values ("2023", absent) on
// fields Y and Q give `CAST(Y AS VARCHAR) = '2023'` and `Q IS NULL`, comparing as text like the
// column keys do.
std::vector<std::string> value_conditions(const std::vector<std::optional<std::string>>& values,
                                          const std::vector<std::string>& fields) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < values.size() && i < fields.size(); ++i) {
        out.push_back(values[i] ? text::format("CAST({} AS VARCHAR) = {}", fields[i], lit(*values[i]))
                                : text::format("{} IS NULL", fields[i]));
    }
    return out;
}

planner::Planned<std::vector<std::string>> resolve_fields(const std::vector<std::string>& names,
                                                          const planner::Context& context) {
    std::vector<std::string> out;
    for (const auto& name : names) {
        auto field = TRY(context.field(name));
        out.push_back(std::move(field));
    }
    return out;
}

planner::Planned<plan::PlannedCommand> plan(PivotCommand command, const planner::Context& context) {
    auto rows = TRY(resolve_fields(command.rows, context));
    const std::vector<std::string> row_ids = planner::dedup_ci(rows);
    Names names;
    for (const auto& id : row_ids) {
        // One name for each row field, in the order of `row_ids`: pivoted() reads these entries by
        // the same index as the output headings.
        names.taken.push_back(unquote(id));
    }
    auto columns = TRY(resolve_fields(command.columns, context));
    const std::vector<std::string> column_ids = planner::dedup_ci(columns);
    for (const auto& column : column_ids) {
        for (const auto& row : row_ids) {
            if (names::equal_ignore_ascii_case(column, row)) {
                return general(
                    text::format("PIVOT: '{}' can't be both a row and a column field", unquote(column)));
            }
        }
    }
    auto values = TRY(resolve_values(command, context));
    auto input = TRY(context.base(command.scope));
    if (column_ids.empty()) {
        return pivoted(command, row_ids, column_ids, values, std::move(names), std::move(input), context.work,
                       {});
    }
    // The value columns depend on the data: the run reads the scope's combinations first.
    std::string sql = combinations_sql(column_ids, sqlgen::to_sql(input, context.work));
    // The callback runs after this function has returned, so it owns what it needs, including a
    // copy of the working names instead of a reference to the context. The SQL text has to be made
    // before this call, because `input` is moved into the callback.
    return planner::after_reading(
        "PIVOT", std::move(sql),
        [command = std::move(command), row_ids, column_ids, values = std::move(values),
         names = std::move(names), input = std::move(input),
         work = context.work](Result<planner::Texts> combos) -> plan::Next {
            return spread(command, row_ids, column_ids, values, names, input, work, std::move(combos));
        });
}

} // namespace analytics::commands::pivot_command_planner
