/*
 * Turns the plans that command planners build into runnable commands and resolves the fields and
 * output names they need. A plan can be rewritten around its input, stripped of its record-order
 * column and then wrapped as a table output; when column names depend on the data, a reading step
 * runs first and a callback supplies the rest. Name comparisons ignore ASCII case throughout, and
 * lookups that can fail return an error instead of a partial result. The only state kept between
 * calls is the list of names held by a Names object.
 */
#include "analytics/plan/commands/planner.hpp"

#include <algorithm>
#include <cmath>

#include "analytics/plan/sqlgen.hpp"
#include "base/names.hpp"
#include "base/text.hpp"
#include "db/database.hpp"

namespace analytics::commands::planner {
namespace {

using analytics::error::CommandError;

using analytics::error::general;

} // namespace

plan::PlannedCommand table(std::string_view command, plan::LogicalPlan plan,
                           const std::optional<Destination>& destination, bool append, bool open) {
    // Both targets start empty, which means a session result; at most one of them is filled below,
    // and any other kind of destination leaves them empty.
    plan::output::Table output{std::string(command), std::nullopt, dsl::Span{0, 0},
                               std::nullopt,         append,       open};
    if (destination) {
        if (const auto* named = std::get_if<destination::Table>(&*destination)) {
            output.table = named->name;
        } else if (const auto* path = std::get_if<destination::File>(&*destination)) {
            output.file = path->path;
        }
    }
    return plan::PlannedCommand{std::string(command), std::move(plan), std::move(output), {}};
}

plan::PlannedCommand after_reading(std::string command, std::string sql,
                                   std::function<plan::Next(Result<Texts>)> then) {
    // The callback owns `then` because it runs after this function has returned. It calls `then`
    // exactly once, with either the rows or the error.
    auto read = [then = std::move(then)](Result<db::QueryResult> result) -> plan::Next {
        if (!result) {
            // The failure goes through `then` instead of ending the plan here, so the command can
            // choose its own wording.
            return then(std::unexpected(std::move(result.error())));
        }
        Texts rows;
        for (std::uint64_t row = 0; row < result->row_count(); ++row) {
            std::vector<std::optional<std::string>> values;
            for (std::uint64_t col = 0; col < result->column_count(); ++col) {
                // The accessor takes the column before the row, while the collected texts are
                // indexed by row and then column.
                values.push_back(result->text(col, row));
            }
            rows.push_back(std::move(values));
        }
        return then(std::move(rows));
    };
    return plan::after(std::move(command), plan::step::Rows{std::move(sql), std::move(read)});
}

plan::LogicalPlan numbered(const plan::WorkingNames& work, plan::LogicalPlan plan) {
    return sqlgen::numbered(std::move(plan), work);
}

plan::LogicalPlan with_input(std::string_view sql, std::string_view input_sql,
                             const plan::LogicalPlan& input) {
    // There is always one more piece than there are inputs, with input i standing between pieces i
    // and i + 1. For sql "A X B X" and input_sql "X" the pieces are "A ", " B " and "", with two
    // inputs.
    plan::node::Select out{{std::string()}, {}};
    std::size_t pos = 0;
    // An empty input_sql would match at every position without advancing, so it is excluded and
    // the whole statement stays a single piece.
    for (std::size_t hole = sql.find(input_sql); !input_sql.empty() && hole != std::string_view::npos;
         hole = sql.find(input_sql, pos)) {
        out.pieces.back().append(sql.substr(pos, hole - pos));
        out.inputs.emplace_back(input);
        out.pieces.emplace_back();
        // Searching resumes after the replaced text, so matches never overlap.
        pos = hole + input_sql.size();
    }
    out.pieces.back().append(sql.substr(pos));
    return out;
}

plan::LogicalPlan clean(const plan::WorkingNames& work, plan::LogicalPlan plan) {
    // The outer ORDER BY can still use the record-order column although the select list drops it,
    // because it is a column of the inner query.
    return plan::select("SELECT * EXCLUDE ({}) FROM ({}) ORDER BY {}", work.rn(), std::move(plan), work.rn());
}

Planned<std::string> second_field(const std::vector<ColumnInfo>& columns, std::string_view name) {
    for (const auto& column : columns) {
        if (names::equal_ignore_ascii_case(column.name, name)) {
            // The result carries the table's own spelling of the name, not the one the user typed.
            return names::quote_ident(column.name);
        }
    }
    return general(text::format("Unknown secondary field '{}'", name));
}

Planned<std::vector<std::string>> selection(const std::vector<ColumnInfo>& columns,
                                            const FieldSelection& choice) {
    std::vector<std::string> out;
    if (std::holds_alternative<field_selection::All>(choice)) {
        for (const auto& column : columns) {
            out.push_back(column.name);
        }
        return out;
    }
    out = std::get<field_selection::List>(choice).names;
    for (const auto& name : out) {
        // Called only to check that the name exists; its quoted result is dropped and the list
        // goes back unquoted, as typed.
        TRY(second_field(columns, name));
    }
    return out;
}

Planned<std::string> join_projection(const Context& context, const std::vector<ColumnInfo>& secondary_columns,
                                     const FieldSelection& primary,
                                     const std::optional<FieldSelection>& secondary) {
    auto primary_names = TRY(context.fields(primary));
    std::vector<std::string> items;
    for (const auto& p : primary_names) {
        // The explicit alias keeps the `p.` qualifier out of the output column name.
        items.push_back(text::format("p.{} AS {}", names::quote_ident(p), names::quote_ident(p)));
    }
    if (secondary) {
        auto secondary_names = TRY(selection(secondary_columns, *secondary));
        for (const auto& s : secondary_names) {
            bool clash = false;
            for (const auto& p : primary_names) {
                clash = clash || names::equal_ignore_ascii_case(p, s);
            }
            // A secondary name that matches a primary one gets a suffix, so the two stay distinct:
            // with primary Amount, secondary amount comes out as amount_SECONDARY.
            const std::string alias = clash ? s + "_SECONDARY" : s;
            items.push_back(text::format("s.{} AS {}", names::quote_ident(s), names::quote_ident(alias)));
        }
    }
    // Reached when neither side contributes a column; an empty select list would not be valid SQL.
    if (items.empty()) {
        return general("Join requires output fields");
    }
    std::string out;
    for (const auto& item : items) {
        out += (out.empty() ? "" : ", ") + item;
    }
    return out;
}

binder::Ty value_class(std::string_view sql_type) {
    const binder::Ty ty = binder::Ty::from_sql_type(sql_type);
    return ty == binder::Ty::DateTime ? binder::Ty(binder::Ty::Date) : ty;
}

std::string Names::take(std::string_view base) {
    std::string candidate(base);
    // Each candidate is built from the base again, so suffixes do not pile up: with Total and
    // Total (2) taken, the result is Total (3). The loop ends because the list of taken names is
    // finite.
    for (int n = 2;; ++n) {
        const bool used = std::any_of(taken.begin(), taken.end(), [&](const std::string& name) {
            return names::equal_ignore_ascii_case(name, candidate);
        });
        if (!used) {
            break;
        }
        candidate = text::format("{} ({})", base, n);
    }
    // Recording the result here is what makes the next call with the same base give a different
    // name.
    taken.push_back(candidate);
    return candidate;
}

// The first spelling wins and the order is kept: Net, NET, Tax becomes Net, Tax. Names are
// compared with those already kept, so the cost grows with the square of the list length.
std::vector<std::string> dedup_ci(const std::vector<std::string>& names) {
    std::vector<std::string> out;
    for (const auto& name : names) {
        bool seen = false;
        for (const auto& kept : out) {
            seen = seen || names::equal_ignore_ascii_case(kept, name);
        }
        if (!seen) {
            out.push_back(name);
        }
    }
    return out;
}

Planned<double> positive(std::string_view option, double value) {
    // The finite test is needed to turn away infinity, which would pass the comparison with zero.
    if (std::isfinite(value) && value > 0) {
        return value;
    }
    return general(text::format("{} must be positive", option));
}

} // namespace analytics::commands::planner
