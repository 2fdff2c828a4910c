/*
 * Plans FIRSTUSE as nested SQL that finds, per key, the earliest transaction not before the key's
 * earliest activation. Activations come from the command's own table or, when secondary keys are
 * given, from the SECONDARY table. plan checks destination, dates and keys, groups the
 * activations, joins the scoped records to them, applies the day limits and numbers the result.
 * The types that date_type returns decide whether an hours column appears.
 */
#include "analytics/plan/commands/first_use/first_use_command_planner.hpp"

#include "analytics/plan/sqlgen.hpp"
#include "base/names.hpp"
#include "base/text.hpp"
#include "db/types.hpp"

namespace analytics::commands::first_use_command_planner {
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

// The pointer refers into the caller's vector, so the vector must outlive it unchanged; null means
// no column matches, ignoring ASCII case.
const ColumnInfo* column_named(const std::vector<ColumnInfo>& columns, std::string_view name) {
    for (const auto& column : columns) {
        if (names::equal_ignore_ascii_case(column.name, name)) {
            return &column;
        }
    }
    return nullptr;
}

} // namespace

// A missing column and one of another type end in the same error, so success also proves that the
// column exists. plan relies on that when it builds the label.
planner::Planned<std::string> date_type(const std::vector<ColumnInfo>& columns, std::string_view name,
                                        std::string_view role) {
    if (const ColumnInfo* column = column_named(columns, name)) {
        const db::TypeFamily family = db::classify(column->sql_type).family;
        if (family == db::TypeFamily::date || family == db::TypeFamily::timestamp) {
            return text::ascii_upper(column->sql_type);
        }
    }
    return general(text::format(
        "FIRSTUSE needs a date or date-time {}; change the type of '{}' to Date first", role, name));
}

planner::Planned<plan::PlannedCommand> plan(FirstUseCommand command, const planner::Context& context) {
    const auto& to = command.output.to;
    const bool to_table = to && std::holds_alternative<destination::Table>(*to);
    const bool to_file = to && std::holds_alternative<destination::File>(*to);
    if (command.output.open && !to_table) {
        return general("FIRSTUSE OPEN requires TO an output table");
    }
    if (command.output.append && !to_table && !to_file) {
        return general("FIRSTUSE APPEND requires an output table or file");
    }
    const bool two_tables = !command.secondary_keys.empty();
    std::vector<ColumnInfo> secondary_columns;
    if (two_tables) {
        if (!context.secondary) {
            return general("Open a SECONDARY table before this command");
        }
        auto columns = TRY(context.catalogue.columns(*context.secondary));
        secondary_columns = std::move(columns);
    }
    const std::vector<ColumnInfo>& activation_columns = two_tables ? secondary_columns : context.columns;
    const std::string_view activation_table = two_tables ? *context.secondary : context.table;

    auto transaction = TRY(context.field(command.transaction_date));
    auto activation = TRY(two_tables ? planner::second_field(activation_columns, command.activation_date)
                                     : context.field(command.activation_date));
    auto transaction_type = TRY(date_type(context.columns, command.transaction_date, "transaction date"));
    auto activation_type = TRY(date_type(activation_columns, command.activation_date, "activation date"));
    // One date-time among the two columns is enough to add HOURS_TO_FIRST.
    const bool hours = !(transaction_type == "DATE" && activation_type == "DATE");

    std::vector<std::string> primary_fields;
    for (const auto& name : command.primary_keys) {
        auto field = TRY(context.field(name));
        primary_fields.push_back(std::move(field));
    }
    std::vector<std::string> activation_fields = primary_fields;
    std::string label_piece;
    if (two_tables) {
        activation_fields.clear();
        for (const auto& name : command.secondary_keys) {
            auto field = TRY(planner::second_field(activation_columns, name));
            activation_fields.push_back(std::move(field));
        }
        auto stored = context.catalogue.stored_name(*context.secondary);
        const std::string table_name = stored ? *stored : std::string(*context.secondary);
        const std::string label = text::format(
            "{} ({})", column_named(activation_columns, command.activation_date)->name, table_name);
        // The piece carries its own trailing comma, so it can stay empty in the one-table case
        // without upsetting the SELECT list.
        label_piece = text::format(" a.__act AS {},", names::quote_ident(label));
    }
    const std::string rn = context.work.rn();
    auto input = TRY(context.base(command.scope));

    std::vector<std::string> keys;
    std::vector<std::string> on;
    std::vector<std::string> partition;
    // Keys pair by position. SQL equality does not match NULL, so records with a NULL key drop out
    // of the join.
    for (std::size_t i = 0; i < activation_fields.size(); ++i) {
        keys.push_back(text::format("{} AS __k{}", activation_fields[i], i));
        on.push_back(text::format("p.{} = a.__k{}", primary_fields[i], i));
        partition.push_back(text::format("a.__k{}", i));
    }
    // Reads the whole activation table, not the command's scope, so a filter on the transactions
    // leaves the activation date unchanged. Rows without a date are skipped, and GROUP BY ALL
    // leaves one earliest date per key.
    const std::string activations =
        text::format("SELECT {}, min({}) AS __act FROM {} WHERE {} IS NOT NULL GROUP BY ALL",
                     joined(keys, ", "), activation, TableRef::parse(activation_table).sql(), activation);
    const std::string hours_piece =
        hours ? text::format(
                    ", round(date_diff('second', CAST(a.__act AS TIMESTAMP), CAST(p.{} AS TIMESTAMP)) / "
                    "3600.0, 2) AS HOURS_TO_FIRST",
                    transaction)
              : "";
    const std::string source = context.work.column("src");
    // Days count midnights crossed: 23:00 to 01:00 is 1 day but 2 hours. The join compares
    // timestamps, so a plain DATE counts as midnight and falls before an activation at 10:00 that
    // day. The old record number breaks ties and is carried on under another name, because the
    // final numbering reuses rn.
    plan::LogicalPlan first_uses = plan::select(
        "SELECT p.* EXCLUDE ({}),{} date_diff('day', CAST(a.__act AS DATE), CAST(p.{} AS DATE)) AS "
        "DAYS_TO_FIRST{}, p.{} AS {} FROM ({}) p JOIN ({}) a ON {} AND CAST(p.{} AS TIMESTAMP) >= "
        "CAST(a.__act AS TIMESTAMP) QUALIFY row_number() OVER (PARTITION BY {} ORDER BY p.{}, p.{}) = 1",
        rn, label_piece, transaction, hours_piece, rn, source, std::move(input), activations,
        joined(on, " AND "), transaction, joined(partition, ", "), transaction, rn);
    std::vector<std::string> limits;
    if (command.min_days) {
        limits.push_back(text::format("DAYS_TO_FIRST >= {}", *command.min_days));
    }
    if (command.max_days) {
        limits.push_back(text::format("DAYS_TO_FIRST <= {}", *command.max_days));
    }
    // The limits sit in an outer query, after the first transaction is chosen. With a minimum of
    // 10 days and transactions on days 3 and 15, the key is dropped; day 15 does not take its
    // place.
    if (!limits.empty()) {
        first_uses =
            plan::select("SELECT * FROM ({}) WHERE {}", std::move(first_uses), joined(limits, " AND "));
    }
    std::vector<std::string> order = primary_fields;
    order.push_back(source);
    // Numbers start at 0 and follow key order; the carried record number is then left out of the
    // result.
    plan::LogicalPlan numbered =
        plan::select("SELECT row_number() OVER (ORDER BY {}) - 1 AS {}, * EXCLUDE ({}) FROM ({})",
                     joined(order, ", "), rn, source, std::move(first_uses));
    return planner::table("FIRSTUSE", std::move(numbered), command.output.to, command.output.append,
                          command.output.open);
}

} // namespace analytics::commands::first_use_command_planner
