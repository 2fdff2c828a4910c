/*
 * Stacks the secondary table under the primary records in scope with UNION ALL and sorts the whole
 * by the primary's key names. The secondary's columns are first lined up with the primary's, by
 * name or by position, because UNION ALL matches columns by position alone. Keys and schemas are
 * checked before any SQL is built, so a mismatch ends in an error, not in mixed columns. Two
 * helper columns, the side and the record number, settle ties and are then dropped.
 */
#include "analytics/plan/commands/merge/merge_command_planner.hpp"

#include "analytics/plan/sqlgen.hpp"
#include "base/names.hpp"
#include "base/text.hpp"

namespace analytics::commands::merge_command_planner {
namespace {

using analytics::error::CommandError;

using analytics::error::general;

// The pointer leads into `columns` and is valid only as long as that vector is unchanged; nullptr
// means no such name.
const ColumnInfo* column_named(const std::vector<ColumnInfo>& columns, std::string_view name) {
    for (const auto& column : columns) {
        if (names::equal_ignore_ascii_case(column.name, name)) {
            return &column;
        }
    }
    return nullptr;
}

// Whether the secondary table has exactly the primary's column names (ignoring case), in any order.
bool same_names(const std::vector<ColumnInfo>& primary, const std::vector<ColumnInfo>& secondary) {
    // Both directions are checked because equal sizes are not enough when names differ only in
    // case: of (a, A) each is found in (a, b), yet b has no counterpart.
    if (primary.size() != secondary.size()) {
        return false;
    }
    for (const auto& column : primary) {
        if (!column_named(secondary, column.name)) {
            return false;
        }
    }
    for (const auto& column : secondary) {
        if (!column_named(primary, column.name)) {
            return false;
        }
    }
    return true;
}

// The secondary table's columns under the primary's names, in the primary's order: by position, or
// by name when the secondary has exactly the primary's names in another order, where stacking by
// position would put amounts under ids. Each pair must hold the same kind of value.
planner::Planned<std::string> secondary_select(const std::vector<ColumnInfo>& primary,
                                               const std::vector<ColumnInfo>& secondary) {
    if (primary.size() != secondary.size()) {
        return general("MERGE requires matching schemas");
    }
    // For primary (Id, Amount), a secondary (Amount, Id) is matched by name and gives `"Id" AS
    // "Id", "Amount" AS "Amount"`. A secondary (Code, Total) shares no names, so it goes by
    // position: `"Code" AS "Id", "Total" AS "Amount"`.
    const bool by_name = same_names(primary, secondary);
    std::vector<std::string> items;
    for (std::size_t k = 0; k < primary.size(); ++k) {
        const ColumnInfo& column = primary[k];
        const ColumnInfo& other = by_name ? *column_named(secondary, column.name) : secondary[k];
        if (planner::value_class(column.sql_type) != planner::value_class(other.sql_type)) {
            return general(text::format("MERGE requires matching schemas: '{}' is {} in the primary table "
                                        "and {} in the secondary table",
                                        column.name,
                                        binder::Ty::from_sql_type(column.sql_type).display_name(),
                                        binder::Ty::from_sql_type(other.sql_type).display_name()));
        }
        items.push_back(
            text::format("{} AS {}", names::quote_ident(other.name), names::quote_ident(column.name)));
    }
    std::string out;
    for (const auto& item : items) {
        out += (out.empty() ? "" : ", ") + item;
    }
    return out;
}

} // namespace

planner::Planned<plan::PlannedCommand> plan(MergeCommand command, const planner::Context& context) {
    if (!context.secondary) {
        return general("Open a SECONDARY table before this command");
    }
    auto secondary_columns = TRY(context.catalogue.columns(*context.secondary));
    std::vector<std::string> primary_keys;
    std::vector<std::string> secondary_keys;
    if (const auto* on = std::get_if<merge_keys::On>(&command.keys)) {
        primary_keys = secondary_keys = on->names;
    } else {
        const auto& pair = std::get<merge_keys::PkeySkey>(command.keys);
        primary_keys = pair.primary;
        secondary_keys = pair.secondary;
    }
    if (primary_keys.empty() || primary_keys.size() != secondary_keys.size()) {
        return general("MERGE key counts must match");
    }
    // The results are dropped: these calls only make an unknown key name end the command with an
    // error. The size check above keeps the index valid for both lists.
    for (std::size_t i = 0; i < primary_keys.size(); ++i) {
        TRY(context.field(primary_keys[i]));
        TRY(planner::second_field(secondary_columns, secondary_keys[i]));
    }
    auto input = TRY(context.base(command.scope));
    auto select = TRY(secondary_select(context.columns, secondary_columns));
    // The primary's names suffice for sorting, since UNION ALL takes its column names from its
    // first half. Each key leaves a trailing comma because the side and record number follow.
    std::string order;
    for (const auto& key : primary_keys) {
        order += names::quote_ident(key) + ", ";
    }
    // Records with equal keys come primary first, each side in its record order.
    const std::string rn = context.work.rn();
    const std::string side = context.work.column("side");
    // The side is 0 for primary and 1 for secondary records. With key 7 in primary records 0 and 3
    // and secondary record 1, the sort tuples are (7,0,0), (7,0,3) and (7,1,1). The record number
    // is excluded from `*` because it is already selected in second place, and a repeat would
    // shift the columns against the secondary's.
    plan::LogicalPlan merged = plan::select("SELECT * EXCLUDE ({}, {}) FROM ((SELECT 0 AS {}, {}, * EXCLUDE "
                                            "({}) FROM ({})) UNION ALL (SELECT 1, rowid, {} "
                                            "FROM {})) ORDER BY {}{}, {}",
                                            side, rn, side, rn, rn, std::move(input), select,
                                            TableRef::parse(*context.secondary).sql(), order, side, rn);
    // The old record numbers overlap between the two tables, so they can't serve the merged rows,
    // which are numbered anew.
    return planner::table("MERGE", planner::numbered(context.work, std::move(merged)), command.output.to,
                          command.output.append, command.output.open);
}

} // namespace analytics::commands::merge_command_planner
