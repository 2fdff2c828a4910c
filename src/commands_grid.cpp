// Column, grid and distinct-values commands: each opens the folder database, calls the grid engine
// or the column retyping, and releases the connection when its body ends.
#include <filesystem>

#include "catalog.hpp"
#include "commands_events.hpp"
#include "commands_registry.hpp"
#include "folder.hpp"
#include "import_json.hpp"
#include "query_engine.hpp"
#include "retype.hpp"

namespace commands {

namespace {

using json::arg;
using json::opt;
using Text = std::string;

// A cancellable query: a failure after the operation registered reads "Cancelled" once the
// operation was cancelled, as the interrupt may have hit the table's resolution as well as the
// query itself; a success stands even when the cancel came too late to stop it.
template <class T> Outcome cancellable(const OpGuard& guard, const Result<T>& result) {
    // Tested before the plain error, since an interrupted query fails with an error of its own
    // that would otherwise be shown in place of "Cancelled".
    if (!result && guard.cancelled()) {
        return refuse("Cancelled");
    }
    if (!result) {
        return refuse(result.error());
    }
    return Ordered(query_engine::to_json(*result));
}

// After a change of a table: the folder's cached totals go, and the interface hears of it under
// the table's stored name (also when it sent a catalogue id).
Outcome changed(const Context& ctx, const FolderDb& db, const std::string& workspace_id,
                const std::string& folder_id, const Result<TableInfo>& info) {
    // A failed change returns here, with the cached totals kept and no event sent.
    if (!info) {
        return refuse(info.error());
    }
    // The totals are dropped before the event goes out, so an interface that queries again on
    // hearing it does not meet the old ones.
    ctx.state->caches.changed(db.key);
    emit_tables_changed(ctx, workspace_id, folder_id, info->name);
    return Ordered(*info);
}

// Every handler here has two stages: it reads its arguments and refuses bad ones at once, then
// returns a Body that opens the folder and does the database work.
void column_commands(Registry& r) {
    r.add("rename_column", Worker::Pool, [](const Context& ctx, const json::Args& args) -> Step {
        auto a = args.read(arg<Text>("workspace_id"), arg<Text>("folder_id"), arg<Text>("table"),
                           arg<Text>("column"), arg<Text>("new_name"));
        if (!a) {
            return refuse(a.error());
        }
        // The Body may run after the handler has returned, so it owns the parsed arguments. It
        // copies the whole context because changed() needs it to send the event.
        return Body([ctx, a = std::move(*a)] {
            // The names bind by position and must follow the order of the args.read() list. Most
            // of these values are strings, so a swapped pair would still compile.
            const auto& [workspace_id, folder_id, table, column, new_name] = a;
            auto db = open_folder(*ctx.state, workspace_id, folder_id);
            if (!db) {
                return refuse(db.error());
            }
            // The rename runs while the arguments are evaluated, so changed() receives its
            // finished result. The folder's connection stays open until the return.
            return changed(ctx, *db, workspace_id, folder_id,
                           retype::rename(db->conn, table, column, new_name));
        });
    });

    r.add("check_column_type", Worker::Pool, [](const Context& ctx, const json::Args& args) -> Step {
        auto a = args.read(arg<Text>("workspace_id"), arg<Text>("folder_id"), arg<Text>("table"),
                           arg<Text>("column"), arg<ColumnKind>("kind"), opt<Text>("format"));
        if (!a) {
            return refuse(a.error());
        }
        // Only the shared state is captured, as a check sends no event and so needs no context.
        return Body([state = ctx.state, a = std::move(*a)] {
            const auto& [workspace_id, folder_id, table, column, kind, format] = a;
            auto db = open_folder(*state, workspace_id, folder_id);
            if (!db) {
                return refuse(db.error());
            }
            // Answered directly rather than through changed(): a check drops no cached totals and
            // announces nothing.
            return answer(retype::check(db->conn, table, column, kind, view(format)));
        });
    });

    r.add("change_column_type", Worker::Pool, [](const Context& ctx, const json::Args& args) -> Step {
        auto a = args.read(arg<Text>("workspace_id"), arg<Text>("folder_id"), arg<Text>("table"),
                           arg<Text>("column"), arg<ColumnKind>("kind"), opt<Text>("format"));
        if (!a) {
            return refuse(a.error());
        }
        return Body([ctx, a = std::move(*a)] {
            const auto& [workspace_id, folder_id, table, column, kind, format] = a;
            auto db = open_folder(*ctx.state, workspace_id, folder_id);
            if (!db) {
                return refuse(db.error());
            }
            // Takes the same route as a rename, so the totals are dropped and the event is sent
            // only once the retyping has succeeded.
            return changed(ctx, *db, workspace_id, folder_id,
                           retype::apply(db->conn, table, column, kind, view(format)));
        });
    });
}

// Both queries follow one order: open the folder, register the operation on its connection,
// resolve the table, then run. Every failure after registration passes through cancellable().
void query_commands(Registry& r) {
    r.add("execute_query", Worker::Pool, [](const Context& ctx, const json::Args& args) -> Step {
        auto a = args.read(arg<Text>("workspace_id"), arg<Text>("folder_id"), arg<Text>("table"),
                           arg<query_engine::QueryModel>("query_model"), opt<Text>("op_id"));
        if (!a) {
            return refuse(a.error());
        }
        return Body([state = ctx.state, a = std::move(*a)] {
            const auto& [workspace_id, folder_id, table, model, op_id] = a;
            auto db = open_folder(*state, workspace_id, folder_id);
            if (!db) {
                return refuse(db.error());
            }
            // Registered before the table is resolved, so a cancel can reach that step too. The
            // guard is declared after the connection and is therefore destroyed first, while the
            // connection still exists.
            auto guard = state->operations->start(op_id, db->conn);
            if (!guard) {
                return refuse(guard.error());
            }
            // The request may hold a catalogue id instead of a name, so the engine is given the
            // resolved name.
            auto name = catalog::resolve(db->conn, table);
            if (!name) {
                // The error is wrapped in the query's result type only to fit cancellable(), which
                // then decides between it and "Cancelled".
                return cancellable(*guard, Result<query_engine::QueryResult>(std::unexpected(name.error())));
            }
            // The counts are cached under the folder's key, the same key that changed() uses to
            // drop totals. The flag is passed as a bare pointer, which the guard outlives the call
            // to support.
            return cancellable(*guard,
                               query_engine::execute_query_cached(db->conn, *name, model, &state->counts,
                                                                  db->key, guard->flag().get()));
        });
    });

    r.add("distinct_values", Worker::Pool, [](const Context& ctx, const json::Args& args) -> Step {
        auto a = args.read(arg<Text>("workspace_id"), arg<Text>("folder_id"), arg<Text>("table"),
                           arg<Text>("column"), opt<Text>("search"), opt<std::uint64_t>("limit"),
                           opt<Text>("op_id"));
        if (!a) {
            return refuse(a.error());
        }
        // The search, limit and operation id are optional and are handed on as sent; no default
        // limit is filled in here.
        return Body([state = ctx.state, a = std::move(*a)] {
            const auto& [workspace_id, folder_id, table, column, search, limit, op_id] = a;
            auto db = open_folder(*state, workspace_id, folder_id);
            if (!db) {
                return refuse(db.error());
            }
            // A refused registration is reported as it is, since there is no guard yet whose
            // cancel state could be asked.
            auto guard = state->operations->start(op_id, db->conn);
            if (!guard) {
                return refuse(guard.error());
            }
            auto name = catalog::resolve(db->conn, table);
            if (!name) {
                return cancellable(*guard,
                                   Result<query_engine::DistinctResult>(std::unexpected(name.error())));
            }
            // Takes neither the count cache nor the folder key, unlike execute_query, but watches
            // the same kind of cancel flag.
            return cancellable(*guard, query_engine::distinct_values(db->conn, *name, column, search, limit,
                                                                     guard->flag().get()));
        });
    });
}

} // namespace

void register_grid_commands(Registry& registry) {
    column_commands(registry);
    query_commands(registry);
}

} // namespace commands
