#include "analytics/plan/commands/transpose/transpose_command_planner.hpp"

#include <optional>
#include <string>
#include <vector>

#include "analytics/plan/sqlgen.hpp"
#include "base/names.hpp"
#include "base/text.hpp"

namespace analytics::commands::transpose_command_planner {
namespace {

using analytics::error::CommandError;

using analytics::error::general;

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (const auto& part : parts) {
        out += (out.empty() ? "" : std::string(separator)) + part;
    }
    return out;
}

// The rest of the plan once the run has read the first column's distinct values (`read`), which
// name the value columns.
plan::Next finish(const Output& output, const std::vector<ColumnInfo>& columns, plan::LogicalPlan input,
                  const plan::WorkingNames& work, const planner::Texts& read) {
    const std::string key = names::quote_ident(columns.front().name);
    std::vector<std::optional<std::string>> values;
    for (const auto& row : read) {
        values.push_back(row.front());
    }
    if (values.size() > planner::most_value_columns) {
        return general(
            text::format("TRANSPOSE: the first column '{}' has more than {} different values, and "
                         "each would become a column. Use FIRST or NEXT to transpose fewer records.",
                         columns.front().name, planner::most_value_columns));
    }

    // Each later column becomes a row labelled with its name less one leading underscore; labels
    // are made unique, since two equal labels would be merged by the engine into one renamed row.
    planner::Names labels;
    labels.taken.push_back("__row_values");
    std::vector<std::string> casts;
    std::vector<std::string> unpivoted;
    std::vector<std::string> order;
    std::vector<std::string> label_rows;
    for (std::size_t j = 1; j < columns.size(); ++j) {
        const std::string_view name = columns[j].name;
        const std::string label = labels.take(name.starts_with('_') ? name.substr(1) : name);
        const std::string quoted = names::quote_ident(label);
        casts.push_back(text::format("CAST({} AS VARCHAR) AS {}", names::quote_ident(name), quoted));
        unpivoted.push_back(quoted);
        order.push_back(text::format("WHEN {} THEN {}", names::quote_literal(label), j - 1));
        label_rows.push_back(text::format("({})", names::quote_literal(label)));
    }
    const std::string order_by = text::format("CASE {} {} ELSE 999 END", key, joined(order, " "));

    if (values.empty()) {
        // No record in scope: the rows stand, without a value column.
        return planner::table(
            "TRANSPOSE",
            planner::numbered(work, plan::select("SELECT * FROM (VALUES {}) AS __labels({}) ORDER BY {}",
                                                 joined(label_rows, ", "), key, order_by)),
            output.to, output.append, output.open);
    }

    // The value columns are named by the values (NULL and the empty text as PIVOT shows a missing
    // value), made unique beside the first column's name as PIVOT makes its names.
    planner::Names headers;
    headers.taken.push_back(columns.front().name);
    std::vector<std::string> picked;
    for (std::size_t k = 0; k < values.size(); ++k) {
        const auto& value = values[k];
        picked.push_back(
            text::format("{}[{}] AS {}", work.column("values"), k + 1,
                         names::quote_ident(headers.take(value && !value->empty() ? *value : "(blank)"))));
    }
    // The first record of each value, in the order the values first appear, is the order the
    // values were read in: each later column's texts are listed in that order, one list per column,
    // and each list becomes the row of its column.
    const std::string rn = work.rn();
    const std::string listed = work.column("values");
    std::vector<std::string> lists;
    for (const auto& label : unpivoted) {
        lists.push_back(text::format("list({} ORDER BY {}) AS {}", label, rn, label));
    }
    plan::LogicalPlan transposed = plan::select(
        "WITH __base AS ( SELECT * FROM ({}) QUALIFY row_number() OVER (PARTITION BY CAST({} AS VARCHAR) "
        "ORDER BY {}) = 1 ), "
        "__casted AS ( SELECT {}, {} FROM __base ), "
        "__lists AS ( SELECT {} FROM __casted ), "
        "__rows AS ( SELECT * FROM __lists UNPIVOT INCLUDE NULLS ({} FOR {} IN ({})) ) "
        "SELECT {}, {} FROM __rows ORDER BY {}",
        std::move(input), key, rn, rn, joined(casts, ", "), joined(lists, ", "), listed, key,
        joined(unpivoted, ", "), key, joined(picked, ", "), order_by);
    // Its few rows are worth storing at once: their first page would cost the whole statement again.
    auto planned = planner::table("TRANSPOSE", planner::numbered(work, std::move(transposed)), output.to,
                                  output.append, output.open);
    std::get<plan::output::Table>(planned.output).store_at_once = true;
    return planned;
}

} // namespace

planner::Planned<plan::PlannedCommand> plan(TransposeCommand command, const planner::Context& context) {
    auto input = TRY(context.base(command.scope));
    const auto& columns = context.columns;
    if (columns.size() < 2) {
        return general("TRANSPOSE requires at least two columns");
    }
    // The distinct values of the first column in the order they first appear, one more than the
    // cap when there are too many, read in the run.
    const std::string rn = context.work.rn();
    std::string sql = text::format(
        "SELECT value FROM (SELECT CAST({} AS VARCHAR) AS value, min({}) AS first_seen FROM ({}) GROUP BY 1) "
        "ORDER BY first_seen LIMIT {}",
        names::quote_ident(columns.front().name), rn, sqlgen::to_sql(input, context.work),
        planner::most_value_columns + 1);
    return planner::after_reading("TRANSPOSE", std::move(sql),
                                  [output = command.output, columns, input = std::move(input),
                                   work = context.work](Result<planner::Texts> read) -> plan::Next {
                                      return finish(output, columns, input, work, TRY(std::move(read)));
                                  });
}

} // namespace analytics::commands::transpose_command_planner
