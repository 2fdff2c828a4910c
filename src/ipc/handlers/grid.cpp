// Column, grid and distinct-values commands: each opens the folder database, calls the grid engine
// or the column retyping, and releases the connection when its body ends.
#include "grid/query_engine.hpp"
#include "grid/retype.hpp"
#include "import/import_json.hpp"
#include "ipc/events.hpp"
#include "ipc/registry.hpp"
#include "store/catalog.hpp"

namespace commands {

namespace {

using json::arg;
using json::opt;
using Text = std::string;

// After a change of a table: the folder's cached totals go, and the interface hears of it under
// the table's stored name (also when it sent a catalogue id).
Outcome changed(const Context& ctx, const FolderDb& db, const Text& workspace_id, const Text& folder_id,
                const Result<TableInfo>& info) {
    if (!info) {
        return refuse(info.error());
    }
    ctx.state->caches.changed(db.key);
    emit_tables_changed(ctx, workspace_id, folder_id, info->name);
    return Ordered(*info);
}

// A grid page goes out as text written straight from its cells; the short distinct-values list as
// JSON.
Outcome reply_of(const query_engine::QueryResult& page) {
    return Value::written(query_engine::to_json_text(page));
}
Outcome reply_of(const query_engine::DistinctResult& values) {
    return Ordered(query_engine::to_json(values));
}

// The table of a grid query: its catalogue id or name resolved, then its columns.
struct Table {
    std::string name;
    std::vector<ColumnInfo> columns;
};

Result<Table> look_up(db::Connection& conn, const Text& table) {
    auto name = TRY(catalog::resolve(conn, table));
    auto columns = TRY(query::columns(conn, name));
    return Table{std::move(name), std::move(columns)};
}

// A cancellable query on one table. A table that cannot be resolved answers its own message
// whatever a cancel did: "Table '{}' not found" is true of the table, not of the cancel. Only a
// failure of the query proper, or a look-up that the cancel's interrupt broke, reads "Cancelled"; a
// success stands even when the cancel came too late.
template <class Query>
Outcome cancellable(const Context& ctx, FolderDb& db, const std::optional<Text>& op_id, const Text& table,
                    Query query) {
    auto guard = ctx.state->operations->start(op_id, db.conn);
    if (!guard) {
        return refuse(guard.error());
    }
    auto found = look_up(db.conn, table);
    if (!found && guard->cancelled()) {
        // The interrupt reaches one statement only, so a second look tells a table that is not
        // there from a look-up the cancel broke.
        auto again = look_up(db.conn, table);
        return refuse(again ? Error{"Cancelled"} : again.error());
    }
    if (!found) {
        return refuse(found.error());
    }
    auto result = query(found->name, found->columns, guard->flag().get());
    if (!result && guard->cancelled()) {
        return refuse("Cancelled");
    }
    if (!result) {
        return refuse(result.error());
    }
    return reply_of(*result);
}

Outcome rename_column(const Context& ctx, FolderDb& db, const Text& workspace_id, const Text& folder_id,
                      const Text& table, const Text& column, const Text& new_name) {
    return changed(ctx, db, workspace_id, folder_id, retype::rename(db.conn, table, column, new_name));
}

Outcome check_column_type(const Context&, FolderDb& db, const Text&, const Text&, const Text& table,
                          const Text& column, const ColumnKind& kind, const std::optional<Text>& format) {
    return answer(retype::check(db.conn, table, column, kind, view(format)));
}

Outcome change_column_type(const Context& ctx, FolderDb& db, const Text& workspace_id, const Text& folder_id,
                           const Text& table, const Text& column, const ColumnKind& kind,
                           const std::optional<Text>& format) {
    return changed(ctx, db, workspace_id, folder_id,
                   retype::apply(db.conn, table, column, kind, view(format)));
}

Outcome execute_query(const Context& ctx, FolderDb& db, const Text&, const Text&, const Text& table,
                      const query_engine::QueryModel& model, const std::optional<Text>& op_id) {
    // The first rows of a session result still kept as a query come from the query itself: opening a
    // result does not wait for the whole of it to be stored. Any other read stores it first (in the
    // look-up) and reads the table, and answers every refusal as a table read does.
    if (TableRef::parse(table).is_result()) {
        auto guard = ctx.state->operations->start(op_id, db.conn);
        if (!guard) {
            return refuse(guard.error());
        }
        auto first = query_engine::kept_result_page(db.conn, table, model);
        if (first && *first) {
            return reply_of(**first);
        }
    }
    return cancellable(ctx, db, op_id, table,
                       [&](const std::string& name, const std::vector<ColumnInfo>& columns,
                           const std::atomic<bool>* cancel) {
                           return query_engine::execute_query_cached(db.conn, name, columns, model,
                                                                     &ctx.state->counts, &ctx.state->orders,
                                                                     db.key, cancel);
                       });
}

Outcome distinct_values(const Context& ctx, FolderDb& db, const Text&, const Text&, const Text& table,
                        const Text& column, const std::optional<Text>& search,
                        const std::optional<std::uint64_t>& limit, const std::optional<Text>& op_id) {
    return cancellable(ctx, db, op_id, table,
                       [&](const std::string& name, const std::vector<ColumnInfo>& columns,
                           const std::atomic<bool>* cancel) {
                           return query_engine::distinct_values(db.conn, name, columns, column, search, limit,
                                                                cancel);
                       });
}

} // namespace

void register_grid_commands(Registry& r) {
    add_folder_command(r, "rename_column", rename_column, arg<Text>("table"), arg<Text>("column"),
                       arg<Text>("new_name"));
    add_folder_command(r, "check_column_type", check_column_type, arg<Text>("table"), arg<Text>("column"),
                       arg<ColumnKind>("kind"), opt<Text>("format"));
    add_folder_command(r, "change_column_type", change_column_type, arg<Text>("table"), arg<Text>("column"),
                       arg<ColumnKind>("kind"), opt<Text>("format"));
    add_folder_command(r, "execute_query", execute_query, arg<Text>("table"),
                       arg<query_engine::QueryModel>("query_model"), opt<Text>("op_id"));
    add_folder_command(r, "distinct_values", distinct_values, arg<Text>("table"), arg<Text>("column"),
                       opt<Text>("search"), opt<std::uint64_t>("limit"), opt<Text>("op_id"));
}

} // namespace commands
