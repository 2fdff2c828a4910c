// The export commands: one export of a table or grid selection at a time, and its cancel.
#include "export/export.hpp"
#include "ipc/registry.hpp"
#include "store/catalog.hpp"
#include "store/folder.hpp"

namespace commands {

namespace {

using json::arg;
using Text = std::string;

} // namespace

void register_export_commands(Registry& registry) {
    registry.add("export_table", Worker::Pool, [](const Context& ctx, const json::Args& args) -> Step {
        auto a = args.read(arg<Text>("workspace_id"), arg<Text>("folder_id"), arg<Text>("table"),
                           arg<export_::ExportRequest>("request"));
        if (!a) {
            return refuse(a.error());
        }
        // The body owns everything it uses: ctx and args are only references into the handler's
        // call, so the state, the events and the parsed arguments are copied or moved in.
        return Body([state = ctx.state, events = ctx.events, a = std::move(*a)] {
            const auto& [workspace_id, folder_id, table, request] = a;
            auto folder_db = open_folder(*state, workspace_id, folder_id);
            if (!folder_db) {
                return refuse(folder_db.error());
            }
            db::Connection& conn = folder_db->conn;
            // The table is resolved before the export is handed to the runner, so an unknown table
            // is refused without starting one.
            auto name = catalog::resolve(conn, table);
            if (!name) {
                return refuse(name.error());
            }
            // Rebuilt from the captured parts, since the body keeps no Context of its own;
            // progress borrows it by reference and must not outlive this body.
            const Context emitter{state, events, nullptr};
            auto progress = [&](std::uint64_t rows) {
                emitter.emit("export-progress", export_::progress_json(rows));
            };
            // The runner takes this connection's interrupt handle and supplies the cancel flag
            // that export_table receives, so both belong to the same run.
            auto result = state->exports->run(conn.interrupt_handle(), [&](const std::atomic<bool>& cancel) {
                return export_::export_table(conn, *name, request, cancel, progress);
            });
            if (!result) {
                return refuse(result.error());
            }
            return Outcome(export_::to_json(*result));
        });
    });

    // Answered on the dispatching thread, so it reaches the export while its statement runs.
    registry.add("cancel_export", Worker::Dispatch, [](const Context& ctx, const json::Args&) -> Step {
        // No argument names an export, because state->exports is shared by both commands.
        return Outcome(Ordered(ctx.state->exports->request_cancel()));
    });
}

} // namespace commands
