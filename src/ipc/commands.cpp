#include "ipc/commands.hpp"

#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <stdexcept>

#include "base/text.hpp"
#include "ipc/registry.hpp"
#include "store/folder.hpp"

namespace commands {

const std::array<std::string_view, 44> command_names = {
    "list_workspaces",
    "get_workspace",
    "create_workspace",
    "delete_workspace",
    "workspace_tree",
    "list_folders",
    "get_folder",
    "create_folder",
    "move_folder",
    "delete_folder",
    "list_tables",
    "list_table_infos",
    "table_info",
    "table_meta",
    "update_table",
    "delete_table",
    "rename_column",
    "check_column_type",
    "change_column_type",
    "execute_query",
    "distinct_values",
    "table_profile",
    "list_scripts",
    "get_script",
    "save_script",
    "delete_script",
    "run_command",
    "list_results",
    "save_result",
    "delete_result",
    "command_history",
    "get_variables",
    "list_sheets",
    "stage_import",
    "preview_import",
    "check_import_column",
    "commit_import",
    "discard_import",
    "cancel_import",
    "import_file_to_folder",
    "create_table_from_rows",
    "export_table",
    "cancel_export",
    "cancel_operation",
};

void Registry::add(std::string_view name, Worker worker, Handler handler) {
    bool known = false;
    for (const auto n : command_names) {
        known = known || n == name;
    }
    if (!known) {
        throw std::logic_error("not a command of the command table: " + std::string(name));
    }
    entries_.insert_or_assign(std::string(name), Entry{worker, std::move(handler)});
}

const Registry::Entry* Registry::find(std::string_view name) const {
    const auto it = entries_.find(name);
    return it == entries_.end() ? nullptr : &it->second;
}

Registry build_registry() {
    Registry registry;
    register_operation_commands(registry);
    register_workspace_commands(registry);
    register_export_commands(registry);
    register_profile_commands(registry);
    register_grid_commands(registry);
    register_table_commands(registry);
    register_script_commands(registry);
    register_import_commands(registry);
    register_run_commands(registry);
    return registry;
}

Result<FolderDb> open_folder(const AppState& state, std::string_view workspace_id,
                             std::string_view folder_id) {
    auto path = TRY(folder::existing_db_path(state.store, workspace_id, folder_id));
    auto connection = TRY(state.connections->open(path, false));
    // The session results an earlier process left go before any command of this one can read them,
    // whichever command opens the folder first.
    if (state.analytics) {
        TRY(state.analytics->start_session(path.string(), connection));
    }
    return FolderDb{path.string(), std::move(connection)};
}

void Context::emit(const std::string& event, const Ordered& payload) const {
    if (!events) {
        return;
    }
    try {
        events->emit_ordered(event, payload);
    } catch (...) {
        // The command's reply is the same whether or not the event went out.
    }
}

namespace {

std::string failure_text(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "The command failed unexpectedly";
    }
}

} // namespace

namespace {
thread_local std::vector<std::function<void()>>* replied_work = nullptr;
} // namespace

void after_reply(std::function<void()> work) {
    if (replied_work != nullptr) {
        replied_work->push_back(std::move(work));
    } else {
        work();
    }
}

namespace {

// Runs `body` on this thread, then `done` with its outcome, then what the body left with `after_reply`,
// then `settled`.
void run_body(Body body, std::function<void(Outcome)> done, std::function<void()> settled) {
    std::vector<std::function<void()>> later;
    replied_work = &later;
    Outcome outcome;
    try {
        outcome = body();
    } catch (...) {
        outcome = refuse(failure_text(std::current_exception()));
    }
    body = nullptr; // the body's connections and handles go before the reply
    replied_work = nullptr;
    done(std::move(outcome));
    for (auto& work : later) {
        try {
            work();
        } catch (...) {
            // The reply has gone; nothing is left to tell.
        }
    }
    later.clear();
    if (settled) {
        settled();
    }
}

} // namespace

void blocking(WorkerPool& pool, Body body, std::function<void(Outcome)> done, std::function<void()> settled) {
    pool.post([body = std::move(body), done = std::move(done), settled = std::move(settled)]() mutable {
        run_body(std::move(body), std::move(done), std::move(settled));
    });
}

// Everything the dispatcher shares with the tasks it starts, so that a task outliving the
// dispatcher still finds it.
struct Runtime {
    Context context;
    Registry registry;
    std::unique_ptr<WorkerPool> runtime_pool;

    std::mutex mutex;
    std::condition_variable idle;
    std::size_t in_flight = 0;

    void begin() {
        std::lock_guard lock(mutex);
        ++in_flight;
    }
    void end() {
        {
            std::lock_guard lock(mutex);
            --in_flight;
        }
        idle.notify_all();
    }
};

Dispatcher::Dispatcher(std::shared_ptr<AppState> state, std::shared_ptr<EventSink> events)
    : runtime_(std::make_shared<Runtime>()) {
    runtime_->context.state = std::move(state);
    runtime_->context.events = std::move(events);
    runtime_->context.blocking_pool = make_blocking_pool();
    runtime_->registry = build_registry();
    runtime_->runtime_pool = make_runtime_pool();
}

Dispatcher::~Dispatcher() = default;

std::string Value::dump() const {
    return is_text() ? text : json.dump(-1, ' ', false, Ordered::error_handler_t::replace);
}

void Dispatcher::dispatch(const std::string& name, const std::string& args_json, ReplyFn reply) {
    answer_with(
        name, json::Args::parse(name, args_json), [reply = std::move(reply)](bool ok, const Value& value) {
            reply(Reply{ok, value.is_text() ? nlohmann::json() : nlohmann::json(value.json), value.dump()});
        });
}

void Dispatcher::dispatch(const std::string& name, json::Args args, TextReplyFn reply) {
    answer_with(name, std::move(args),
                [reply = std::move(reply)](bool ok, const Value& value) { reply(ok, value.dump()); });
}

void Dispatcher::answer_with(const std::string& name, json::Args args, AnswerFn reply) {
    const Registry::Entry* entry = runtime_->registry.find(name);
    if (entry == nullptr) {
        reply(false, Ordered(text::format("Command {} not found", name)));
        return;
    }
    runtime_->begin();
    auto rt = runtime_;
    auto answer = [reply = std::move(reply)](Outcome outcome) {
        try {
            reply(outcome.has_value(), outcome ? *outcome : Value(outcome.error()));
        } catch (...) {
            // A failing reply channel must not leave the request counted as running.
        }
    };
    auto run = [rt, entry, args = std::move(args), answer = std::move(answer)]() mutable {
        Step step;
        try {
            step = entry->handler(rt->context, args);
        } catch (...) {
            step = refuse(failure_text(std::current_exception()));
        }
        if (auto* body = std::get_if<Body>(&step)) {
            // The request counts as running until the work after its reply is done too. A pooled
            // command's handler already runs on the blocking pool, so its body goes on on this thread.
            if (entry->worker == Worker::Pool) {
                run_body(std::move(*body), std::move(answer), [rt] { rt->end(); });
            } else {
                blocking(*rt->context.blocking_pool, std::move(*body), std::move(answer),
                         [rt] { rt->end(); });
            }
        } else {
            answer(std::move(std::get<Outcome>(step)));
            rt->end();
        }
    };
    // A pooled command goes straight to the blocking pool: handing it from a runtime thread to a blocking
    // one would cost every command another thread wake-up.
    if (entry->worker == Worker::Dispatch) {
        run();
    } else if (entry->worker == Worker::Pool) {
        rt->context.blocking_pool->post(std::move(run));
    } else {
        runtime_->runtime_pool->post(std::move(run));
    }
}

void Dispatcher::wait_idle() {
    std::unique_lock lock(runtime_->mutex);
    runtime_->idle.wait(lock, [&] { return runtime_->in_flight == 0; });
}

} // namespace commands
