#include "analytics/plan/commands/sequence/sequence_command_planner.hpp"

#include <algorithm>
#include <limits>

#include "analytics/plan/commands/analysis_support.hpp"
#include "analytics/plan/commands/summary_support.hpp"
#include "analytics/plan/sqlgen.hpp"
#include "base/names.hpp"
#include "base/text.hpp"
#include "db/types.hpp"

namespace analytics::commands::sequence_command_planner {
namespace {

using analytics::error::CommandError;
using planner::Planned;
using summary_support::join;

constexpr std::uint64_t default_error_limit = 10;
// The engine's LIMIT takes a signed 64-bit count.
constexpr std::uint64_t largest_limit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

// The table column named so (ignoring ASCII case), once, spelled as the table spells it.
void source_columns_named(std::string_view name, const std::vector<ColumnInfo>& columns,
                          std::vector<std::string>& names) {
    for (const auto& column : columns) {
        if (names::equal_ignore_ascii_case(column.name, name)) {
            if (std::find(names.begin(), names.end(), column.name) == names.end()) {
                names.push_back(column.name);
            }
            return;
        }
    }
}

// The table columns an expression reads, in the order they appear.
void source_columns(const dsl::Expr& expr, const std::vector<ColumnInfo>& columns,
                    std::vector<std::string>& names) {
    std::visit(
        [&](const auto& node) {
            using Node = std::decay_t<decltype(node)>;
            if constexpr (std::is_same_v<Node, dsl::expr::Field>) {
                source_columns_named(node.name, columns, names);
            } else if constexpr (std::is_same_v<Node, dsl::expr::Unary>) {
                source_columns(*node.expr, columns, names);
            } else if constexpr (std::is_same_v<Node, dsl::expr::Binary>) {
                source_columns(*node.left, columns, names);
                source_columns(*node.right, columns, names);
            } else if constexpr (std::is_same_v<Node, dsl::expr::Call>) {
                for (const auto& arg : node.args) {
                    source_columns(arg, columns, names);
                }
            }
        },
        expr.kind);
}

void referenced(const std::vector<KeyField>& keys, const std::vector<ColumnInfo>& columns,
                std::vector<std::string>& names) {
    for (const auto& key : keys) {
        if (key.expr) {
            source_columns(*key.expr, columns, names);
        } else {
            source_columns_named(key.name, columns, names);
        }
    }
}

// The table column a key names when it is a plain field (a field name alone, as a key is written
// most often), spelled as the table spells it; nothing for an expression or a name of no column.
const ColumnInfo* plain_column(const KeyField& key, const std::vector<ColumnInfo>& columns) {
    std::string_view name = key.name;
    if (key.expr) {
        const auto* field = std::get_if<dsl::expr::Field>(&key.expr->kind);
        if (field == nullptr) {
            return nullptr;
        }
        name = field->name;
    }
    const auto column = std::find_if(columns.begin(), columns.end(), [&](const ColumnInfo& c) {
        return names::equal_ignore_ascii_case(c.name, name);
    });
    return column == columns.end() ? nullptr : &*column;
}

// The table columns that the keys name, when every key is a plain field of the table; nothing when
// one is an expression or names no table column.
std::optional<std::vector<std::string>> plain_columns(const std::vector<KeyField>& keys,
                                                      const std::vector<ColumnInfo>& columns,
                                                      std::vector<std::string> names) {
    for (const auto& key : keys) {
        const ColumnInfo* column = plain_column(key, columns);
        if (column == nullptr) {
            return std::nullopt;
        }
        source_columns_named(column->name, columns, names);
    }
    return names;
}

std::string direction(bool descending) { return descending ? "DESC" : "ASC"; }

// A key of the walk: its SQL and whether it descends.
struct Key {
    std::string sql;
    bool descending = false;
};

// The keys as plain table columns of a type whose comparison orders values as a sort does (numbers,
// text, dates and times, truth values); nothing when one is an expression, names no such column or
// is a list, a structure or another composite value.
Planned<std::optional<std::vector<Key>>> plain_keys(const SequenceCommand& command,
                                                    const planner::Context& context) {
    std::vector<KeyField> keys;
    if (const auto* listed = std::get_if<std::vector<KeyField>>(&command.keys)) {
        keys = *listed;
    } else {
        for (const auto& column : context.columns) {
            keys.push_back(KeyField{column.name, std::nullopt, false});
        }
    }
    std::vector<Key> out;
    for (const auto& key : keys) {
        const ColumnInfo* column = plain_column(key, context.columns);
        if (column == nullptr || db::classify(column->sql_type).family == db::TypeFamily::other) {
            return std::nullopt;
        }
        auto sql = TRY(context.key(key));
        out.push_back({std::move(sql), key.descending});
    }
    return out;
}

// Whether the record's keys come before those of the record before it (`previous`, their values
// carried along) in the keys' order, NULLs last as the engine sorts them: the first key that differs
// decides.
std::string falls(const std::vector<Key>& keys, const std::vector<std::string>& previous) {
    std::string out;
    for (std::size_t i = keys.size(); i-- > 0;) {
        const std::string& key = keys[i].sql;
        const std::string& before = previous[i];
        const std::string lower = text::format("coalesce({}{}{} OR ({} IS NOT NULL AND {} IS NULL),false)",
                                               key, keys[i].descending ? ">" : "<", before, key, before);
        out = out.empty()
                  ? lower
                  : text::format("({} OR ({} IS NOT DISTINCT FROM {} AND {}))", lower, key, before, out);
    }
    return out;
}

Planned<std::string> terms(const planner::Context& context, const std::vector<KeyField>& keys) {
    std::string out;
    for (const auto& key : keys) {
        auto sql = TRY(context.key(key));
        out += (out.empty() ? "" : ",") + text::format("{} {}", sql, direction(key.descending));
    }
    return out;
}

} // namespace

Planned<plan::PlannedCommand> plan(SequenceCommand command, const planner::Context& context) {
    const std::string rn = context.work.rn();
    const std::string rank = context.work.column("rank");
    const std::string previous_rank = context.work.column("previous_rank");
    auto base = TRY(context.base(command.scope));
    const auto* keys = std::get_if<std::vector<KeyField>>(&command.keys);
    std::vector<std::string> previous;
    if (command.order) {
        referenced(*command.order, context.columns, previous);
        if (keys) {
            referenced(*keys, context.columns, previous);
        }
    }
    std::string key_terms;
    if (keys) {
        auto written = TRY(terms(context, *keys));
        key_terms = std::move(written);
    } else {
        for (const auto& column : context.columns) {
            key_terms +=
                (key_terms.empty() ? "" : ",") + text::format("{} ASC", names::quote_ident(column.name));
        }
    }
    std::string walking = rn;
    std::string final_order = rn;
    if (command.order) {
        auto order_terms = TRY(terms(context, *command.order));
        walking = text::format("{},{}", order_terms, rn);
        final_order = walking;
    } else if (command.presort) {
        walking = text::format("{},{}", key_terms, rn);
    }
    std::string previous_columns;
    for (const auto& name : previous) {
        previous_columns += text::format(",lag({}) OVER (ORDER BY {}) AS {}", names::quote_ident(name),
                                         walking, names::quote_ident("Previous_" + name));
    }
    const std::uint64_t limit = std::min(command.error_limit.value_or(default_error_limit), largest_limit);
    // Walked in record order, a record falls when its keys come before those of the record just
    // before it: one streamed pass compares each record with the one before it and stops at the last
    // record listed, where ranking every record would sort the whole input twice.
    if (!command.order && !command.presort) {
        auto streamed = TRY(plain_keys(command, context));
        if (streamed) {
            std::vector<std::string> previous_keys;
            std::string carried;
            for (std::size_t i = 0; i < streamed->size(); ++i) {
                previous_keys.push_back(context.work.column(text::format("previous_{}", i)));
                carried += text::format(",lag({}) OVER () AS {}", (*streamed)[i].sql, previous_keys.back());
            }
            const std::string first = context.work.column("first");
            plan::LogicalPlan listed =
                plan::select("SELECT * EXCLUDE ({},{}) FROM (SELECT *{},row_number() "
                             "OVER ()=1 AS {} FROM ({})) WHERE NOT {} "
                             "AND {} LIMIT {}",
                             join(previous_keys, ","), first, carried, first,
                             summary_support::in_record_order(context, std::move(base)), first,
                             falls(*streamed, previous_keys), limit);
            auto planned = TRY(analysis_support::analysis_table(
                "SEQUENCE", std::move(listed), command.output.to, command.output.append, false));
            std::get<plan::output::Table>(planned.output).store_at_once = true;
            planned.stored_rows_variable = "WRITE1";
            return planned;
        }
    }
    // When the keys are plain fields, the ranking and the walk carry only the record number and the
    // columns they read, and the few records listed are joined back to their whole rows: the two
    // windows then sort a few narrow columns instead of every column of every record. The input is
    // read twice rather than held, which would keep every column of every record in memory again.
    std::optional<std::vector<std::string>> narrow;
    if (keys) {
        narrow = plain_columns(*keys, context.columns, {});
        if (narrow && command.order) {
            narrow = plain_columns(*command.order, context.columns, std::move(*narrow));
        }
    }
    if (narrow) {
        std::string carried = rn;
        for (const auto& name : *narrow) {
            carried += "," + names::quote_ident(name);
        }
        std::string listed_columns = rn;
        for (const auto& name : previous) {
            listed_columns += "," + names::quote_ident("Previous_" + name);
        }
        plan::LogicalPlan listed = plan::select(
            "WITH __input AS NOT MATERIALIZED ({}), __listed AS (SELECT {} FROM (SELECT *,lag({}) OVER "
            "(ORDER BY {}) AS {}{} FROM (SELECT {},dense_rank() OVER (ORDER BY {}) AS {} FROM __input)) "
            "WHERE "
            "{}<{} ORDER BY {} LIMIT {}) SELECT * FROM __input JOIN __listed USING ({}) ORDER BY {}",
            std::move(base), listed_columns, rank, walking, previous_rank, previous_columns, carried,
            key_terms, rank, rank, previous_rank, final_order, limit, rn, final_order);
        auto planned = TRY(analysis_support::analysis_table("SEQUENCE", std::move(listed), command.output.to,
                                                            command.output.append, false));
        planned.stored_rows_variable = "WRITE1";
        return planned;
    }
    plan::LogicalPlan listed =
        plan::select("SELECT * EXCLUDE ({},{}) FROM (SELECT *,lag({}) OVER (ORDER BY {}) AS {}{} FROM "
                     "(SELECT *,dense_rank() "
                     "OVER (ORDER BY {}) AS {} FROM ({}))) WHERE {}<{} ORDER BY {} LIMIT {}",
                     previous_rank, rank, rank, walking, previous_rank, previous_columns, key_terms, rank,
                     std::move(base), rank, previous_rank, final_order, limit);
    auto planned = TRY(analysis_support::analysis_table("SEQUENCE", std::move(listed), command.output.to,
                                                        command.output.append, false));
    // The records listed are the rows the statement stores: counted as they are stored rather
    // than by running the whole statement once more while planning.
    planned.stored_rows_variable = "WRITE1";
    return planned;
}

} // namespace analytics::commands::sequence_command_planner
