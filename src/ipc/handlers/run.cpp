// The command-run commands: running command-language text on a folder, and the session results,
// command log and script variables that runs leave behind.
#include <exception>

#include "analytics/lang/commands/dispatch.hpp"
#include "analytics/run/cancel.hpp"
#include "analytics/run/executor.hpp"
#include "analytics/run/results.hpp"
#include "base/text.hpp"
#include "ipc/events.hpp"
#include "ipc/registry.hpp"
#include "store/catalog.hpp"
#include "store/folder.hpp"

namespace commands {

namespace {

using json::arg;
using json::opt;
using Text = std::string;
using analytics::error::CommandError;

constexpr std::uint64_t default_history = 200;

Ordered error_object(const CommandError& error) {
    return Ordered{{"message", error.message}, {"start", error.start}, {"end", error.end}};
}

Outcome refuse_run(const CommandError& error) { return std::unexpected(error_object(error)); }
Outcome refuse_run(std::string message) { return refuse_run(CommandError::general(std::move(message))); }

struct RunRequest {
    Text workspace_id;
    Text folder_id;
    Text table;
    analytics::commands::Statement statement; // read once, before anything is opened
    std::uint64_t current_row = 0;
    std::optional<Text> op_id;
};

Outcome run_body(const Context& ctx, const RunRequest& request) {
    const auto& state = *ctx.state;
    auto folder_db = open_folder(state, request.workspace_id, request.folder_id);
    if (!folder_db) {
        return refuse_run(folder_db.error().message);
    }
    db::Connection& conn = folder_db->conn;
    auto guard = state.operations->start(request.op_id, conn);
    if (!guard) {
        return refuse_run("Command cancelled");
    }
    const std::string& key = folder_db->key;
    std::optional<RunSlot> slot;
    std::string table = request.table;
    // OPEN and DISPLAY only look at or switch the session's tables, so they never queue for a run
    // slot behind long runs.
    if (!request.statement.command.session()) {
        auto taken = take_run_slot(ctx, *guard);
        if (!taken) {
            return refuse_run("Command cancelled");
        }
        slot.emplace(std::move(*taken));
        if (!table.empty()) {
            auto resolved = catalog::resolve(conn, table);
            if (!resolved) {
                return refuse_run(resolved.error().message);
            }
            table = std::move(*resolved);
        }
    }
    // The log row and the result's registration are written once the reply is out; the log id and the
    // result's name are in the reply all the same.
    analytics::results::HeldWrites held;
    auto ran = analytics::cancel::with_flag(guard->flag(), [&] {
        return analytics::executor::run_statements(conn, *state.analytics, key, table, {request.statement},
                                                   request.current_row);
    });
    after_reply(held.release());
    if (!ran) {
        if (guard->cancelled()) {
            return refuse_run("Command cancelled");
        }
        return refuse_run(ran.error());
    }
    // A session result is a new table of its own: only a named table changes what the folder's tables
    // hold, so only then are the remembered column lists, counts and orders dropped. The executor
    // wrote the table's catalogue row with it.
    if (const auto* output = std::get_if<analytics::executor::TableOutcome>(&ran->outcome)) {
        if (output->permanent) {
            state.caches.changed(key);
            emit_tables_changed(ctx, request.workspace_id, request.folder_id, output->table);
        }
    }
    return Ordered(*ran);
}

} // namespace

void register_run_commands(Registry& registry) {
    registry.add("run_command", Worker::Pool, [](const Context& ctx, const json::Args& args) -> Step {
        auto read = args.read(arg<Text>("workspace_id"), arg<Text>("folder_id"), arg<Text>("table"),
                              arg<Text>("text"), opt<std::uint64_t>("current_row"), opt<Text>("op_id"));
        if (!read) {
            return refuse(read.error());
        }
        auto& [workspace_id, folder_id, table, text, current_row, op_id] = *read;
        // A text that is not one command is answered at once: nothing is opened, queued or logged.
        auto parsed = analytics::commands::parse(text);
        if (!parsed) {
            return refuse_run(parsed.error());
        }
        RunRequest request{std::move(workspace_id), std::move(folder_id),
                           std::move(table),        {std::move(text), std::move(*parsed)},
                           current_row.value_or(0), std::move(op_id)};
        return Body([ctx, request = std::move(request)]() -> Outcome {
            // The error of a run is always the positioned object, also when the body fails outright.
            try {
                return run_body(ctx, request);
            } catch (const std::exception& failure) {
                return refuse_run(failure.what());
            }
        });
    });

    add_folder_command(
        registry, "list_results", [](const Context& ctx, FolderDb& db, const Text&, const Text&) {
            if (auto started = ctx.state->analytics->start_session(db.key, db.conn); !started) {
                return refuse(started.error());
            }
            return answer(analytics::results::list(db.conn));
        });

    add_folder_command(
        registry, "save_result",
        [](const Context& ctx, FolderDb& db, const Text& workspace_id, const Text& folder_id,
           const Text& result, const Text& name) {
            if (auto started = ctx.state->analytics->start_session(db.key, db.conn); !started) {
                return refuse(started.error());
            }
            std::optional<analytics::results::ResultInfo> entry;
            if (auto listed = analytics::results::list(db.conn)) {
                for (auto& info : *listed) {
                    if (info.table == result) {
                        entry = std::move(info);
                        break;
                    }
                }
            }
            auto meta = analytics::results::save_as_table(
                db.conn, result, name,
                CatalogRecord{"result", std::nullopt, entry ? std::optional(entry->source) : std::nullopt,
                              entry ? std::optional(entry->command) : std::nullopt, std::nullopt,
                              std::nullopt, entry ? entry->group_column : std::nullopt});
            if (!meta) {
                return refuse(meta.error());
            }
            emit_tables_changed(ctx, workspace_id, folder_id, meta->table);
            return Outcome(Ordered(*meta));
        },
        arg<Text>("result"), arg<Text>("name"));

    // The reference is checked before the database is opened.
    registry.add("delete_result", Worker::Pool, [](const Context& ctx, const json::Args& args) -> Step {
        auto read = args.read(arg<Text>("workspace_id"), arg<Text>("folder_id"), arg<Text>("result"));
        if (!read) {
            return refuse(read.error());
        }
        return Body([ctx, request = std::move(*read)]() -> Outcome {
            const auto& [workspace_id, folder_id, result] = request;
            auto folder_db = open_folder(*ctx.state, workspace_id, folder_id);
            if (!folder_db) {
                return refuse(folder_db.error());
            }
            const TableRef reference = TableRef::parse(result);
            if (!reference.is_result()) {
                return refuse(text::format("'{}' is not a session result", result));
            }
            if (auto deleted = analytics::results::delete_result(folder_db->conn, reference.name); !deleted) {
                return refuse(deleted.error());
            }
            ctx.state->caches.changed(folder_db->key);
            return Outcome(Ordered(nullptr));
        });
    });

    add_folder_command(
        registry, "command_history",
        [](const Context& ctx, FolderDb& db, const Text&, const Text&,
           const std::optional<std::uint64_t>& limit) {
            if (auto started = ctx.state->analytics->start_session(db.key, db.conn); !started) {
                return refuse(started.error());
            }
            return answer(analytics::results::history(db.conn, limit.value_or(default_history)));
        },
        opt<std::uint64_t>("limit"));

    // Answered without the pool: only a file check and the variables in memory.
    registry.add("get_variables", Worker::Runtime, [](const Context& ctx, const json::Args& args) -> Step {
        auto read = args.read(arg<Text>("workspace_id"), arg<Text>("folder_id"));
        if (!read) {
            return refuse(read.error());
        }
        const auto& [workspace_id, folder_id] = *read;
        auto path = folder::existing_db_path(ctx.state->store, workspace_id, folder_id);
        if (!path) {
            return refuse(path.error());
        }
        return Outcome(Ordered(ctx.state->analytics->variable_list(path->string())));
    });
}

} // namespace commands
