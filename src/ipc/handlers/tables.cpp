// Table catalogue commands: which tables a folder holds, what they are, their catalogue edits and
// their deletion.
#include "ipc/events.hpp"
#include "store/catalog.hpp"
#include "store/query.hpp"

template <> struct json::Reader<TableUpdate> {
    static json::Read<TableUpdate> read(const json::Value& v) {
        TableUpdate u;
        return json::record(v, "TableUpdate", u, json::optional("name", u.name),
                            json::optional("description", u.description), json::optional("tags", u.tags));
    }
};

namespace commands {

namespace {

using json::arg;
using Text = std::string;

Outcome list_tables(const Context&, FolderDb& db, const Text&, const Text&) {
    return answer(query::list_tables(db.conn));
}

Outcome list_table_infos(const Context&, FolderDb& db, const Text&, const Text&) {
    return answer(catalog::list(db.conn));
}

Outcome table_info(const Context&, FolderDb& db, const Text&, const Text&, const Text& table) {
    return answer(catalog::table_info(db.conn, table));
}

Outcome table_meta(const Context&, FolderDb& db, const Text&, const Text&, const Text& table) {
    // A catalogue id becomes its table's name; any other text must be spelled as stored.
    auto resolved = catalog::resolve(db.conn, table);
    if (!resolved) {
        return refuse(resolved.error());
    }
    // A session result still kept as a query is described without storing it, so that opening it
    // waits only for its first page, which is read from the query too.
    if (const TableRef ref = TableRef::parse(*resolved); ref.is_result()) {
        auto kept = query::kept_query(db.conn, ref.name);
        if (!kept) {
            return refuse(kept.error());
        }
        if (*kept) {
            return answer(
                Result<TableMeta>(TableMeta{*resolved, (*kept)->row_count, std::move((*kept)->columns)}));
        }
    }
    return answer(query::table_meta(db.conn, *resolved));
}

Outcome update_table(const Context& ctx, FolderDb& db, const Text& workspace_id, const Text& folder_id,
                     const Text& table, const TableUpdate& update) {
    auto info = catalog::update(db.conn, table, update);
    if (!info) {
        return refuse(info.error());
    }
    // Dropped before the event, so a listener that queries again counts afresh.
    ctx.state->caches.changed(db.key);
    emit_tables_changed(ctx, workspace_id, folder_id, info->name);
    return Ordered(*info);
}

Outcome delete_table(const Context& ctx, FolderDb& db, const Text& workspace_id, const Text& folder_id,
                     const Text& table) {
    auto deleted = catalog::delete_table(db.conn, table);
    if (!deleted) {
        return refuse(deleted.error());
    }
    ctx.state->caches.changed(db.key);
    // The table as the caller named it: a catalogue id stays an id.
    emit_tables_changed(ctx, workspace_id, folder_id, table);
    return Ordered(nullptr);
}

} // namespace

void register_table_commands(Registry& r) {
    add_folder_command(r, "list_tables", list_tables);
    add_folder_command(r, "list_table_infos", list_table_infos);
    add_folder_command(r, "table_info", table_info, arg<Text>("table"));
    add_folder_command(r, "table_meta", table_meta, arg<Text>("table"));
    add_folder_command(r, "update_table", update_table, arg<Text>("table"), arg<TableUpdate>("update"));
    add_folder_command(r, "delete_table", delete_table, arg<Text>("table"));
}

} // namespace commands
