/*
 * Stacks the rows of several tables with one SELECT per table, joined by UNION ALL, so duplicate
 * rows are kept. The columns of each table are read first, then a single output field list is
 * settled, and fields whose value classes differ are found. Every SELECT then produces that same
 * list, filling gaps with NULL and casting to text where asked.
 */
#include "analytics/plan/commands/append/append_command_planner.hpp"

#include "base/names.hpp"
#include "base/text.hpp"

namespace analytics::commands::append_command_planner {
namespace {

using analytics::error::CommandError;

using analytics::error::general;

// The pointer refers into the given vector and is valid only as long as that vector is unchanged.
// Null means the table has no such column.
const ColumnInfo* column_named(const std::vector<ColumnInfo>& columns, std::string_view name) {
    for (const auto& column : columns) {
        if (names::equal_ignore_ascii_case(column.name, name)) {
            return &column;
        }
    }
    return nullptr;
}

struct Named {
    std::string name; // as written
    std::vector<ColumnInfo> columns;
};

// Tables with (ID, Amount) and (amount, Note) give Amount when only common fields are wanted, and
// ID, Amount, Note otherwise. The first table to hold a field decides its spelling and position.
// The common case reads the first table, so the list must not be empty.
std::vector<std::string> output_fields(const std::vector<Named>& tables, bool common) {
    std::vector<std::string> out;
    if (common) {
        for (const auto& column : tables.front().columns) {
            bool everywhere = true;
            for (const auto& table : tables) {
                everywhere = everywhere && column_named(table.columns, column.name) != nullptr;
            }
            if (everywhere) {
                out.push_back(column.name);
            }
        }
        return out;
    }
    for (const auto& table : tables) {
        for (const auto& column : table.columns) {
            bool seen = false;
            for (const auto& name : out) {
                seen = seen || names::equal_ignore_ascii_case(name, column.name);
            }
            if (!seen) {
                out.push_back(column.name);
            }
        }
    }
    return out;
}

// A field clashes when a later table holds another class of value in it than the first table that
// has it.
bool clashes(const std::vector<Named>& tables, std::string_view field) {
    std::optional<binder::Ty> first;
    for (const auto& table : tables) {
        if (const ColumnInfo* column = column_named(table.columns, field)) {
            const binder::Ty kind = planner::value_class(column->sql_type);
            if (first && *first != kind) {
                return true;
            }
            // The class of the first table that has the field is kept; later tables are compared
            // with it and never replace it.
            first = first.value_or(kind);
        }
    }
    return false;
}

} // namespace

planner::Planned<plan::PlannedCommand> plan(AppendCommand command, const planner::Context& context) {
    std::vector<Named> tables;
    for (const auto& name : command.tables) {
        auto columns = TRY(context.catalogue.columns(name));
        tables.push_back(Named{name, std::move(columns)});
    }
    const std::vector<std::string> fields = output_fields(tables, command.common_fields);
    if (fields.empty()) {
        return general("No common fields");
    }
    // Runs parallel to the field list, so the SQL loop can look up by index whether a field needs
    // a cast.
    std::vector<bool> clashing;
    std::string clash_list;
    for (const auto& field : fields) {
        clashing.push_back(clashes(tables, field));
        if (clashing.back()) {
            clash_list += (clash_list.empty() ? "" : ", ") + field;
        }
    }
    if (!clash_list.empty() && !command.as_char && !command.all_char) {
        return general(text::format(
            "These fields have different data types in the tables: {}. Add ASCHAR to append them as text.",
            clash_list));
    }
    std::string sql;
    for (const auto& table : tables) {
        std::string items;
        for (std::size_t i = 0; i < fields.size(); ++i) {
            const ColumnInfo* column = column_named(table.columns, fields[i]);
            // The column is quoted in this table's own spelling, while the alias below uses the
            // shared one. A table lacking the field supplies NULL, so no row is dropped for it.
            std::string value = column ? names::quote_ident(column->name) : "NULL";
            // Casting everything includes the NULL fillers, which makes each branch text
            // throughout. Otherwise only clashing fields are cast, and only where the table has
            // them: a number in one table and a date in another both become VARCHAR, while
            // matching fields keep their types.
            if (command.all_char || (command.as_char && clashing[i] && column)) {
                value = text::format("CAST({} AS VARCHAR)", value);
            }
            items +=
                (items.empty() ? "" : ", ") + text::format("{} AS {}", value, names::quote_ident(fields[i]));
        }
        if (command.source_table) {
            // The literal is the table name as the command gave it, so each row can be traced to
            // its source.
            items += text::format(", {} AS SOURCE_TABLE", names::quote_literal(table.name));
        }
        sql += (sql.empty() ? "" : " UNION ALL BY NAME ") +
               text::format("SELECT {} FROM {}", items, TableRef::parse(table.name).sql());
    }
    // The finished SQL is passed as an argument rather than as the format, so braces inside a
    // quoted name are not read as placeholders.
    return planner::table("APPEND", planner::numbered(context.work, plan::select("{}", sql)),
                          command.output.to, false, command.output.open);
}

} // namespace analytics::commands::append_command_planner
