#pragma once
// How command handlers are written and registered. A handler reads its arguments and answers either
// at once or with a body, which runs on the blocking pool. A `Worker::Pool` handler runs there too,
// and its body follows on the same thread; a `Worker::Runtime` one runs on the runtime pool, and the
// cancel commands' on the dispatching thread.
//
//     registry.add("get_workspace", Worker::Pool, [](const Context& ctx, const json::Args& args) -> Step {
//         auto read = args.read(json::arg<std::string>("id"));
//         if (!read) return refuse(read.error());
//         return Body([store = ctx.state->store, id = std::get<0>(*read)] {
//             return answer(store.get_workspace(id));
//         });
//     });
#include <array>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "db/database.hpp"
#include "ipc/commands.hpp"
#include "ipc/pool.hpp"
#include "json/args.hpp"

namespace commands {

using Ordered = nlohmann::ordered_json;

// A command's value: JSON, or JSON text the body wrote itself, for a large value (a grid page) that
// would otherwise be built as a tree only to be written out again.
struct Value {
    Value() = default;
    Value(Ordered json) : json(std::move(json)) {}
    // `text` must be one complete, compact JSON value.
    static Value written(std::string text) {
        Value v(nullptr);
        v.text = std::move(text);
        return v;
    }
    bool is_text() const { return !text.empty(); }
    // The value as compact JSON text with every record's keys in their declared order.
    std::string dump() const;

    Ordered json;
    std::string text;
};

// A command's answer: its value, or its error value (a message string, or an object).
using Outcome = std::expected<Value, Ordered>;
using Body = std::function<Outcome()>;
using Step = std::variant<Outcome, Body>;

enum class Worker {
    Dispatch, // answered on the thread that dispatched it
    Runtime,  // answered by its handler on the runtime pool
    Pool,     // the handler runs on the blocking pool and its body goes on on the same thread
};

// What handlers and bodies may hold: shared handles, cheap to copy into a body.
struct Context {
    std::shared_ptr<AppState> state;
    std::shared_ptr<EventSink> events;
    std::shared_ptr<WorkerPool> blocking_pool;

    // Broadcasts an event; a failure to deliver it is ignored.
    void emit(const std::string& event, const Ordered& payload) const;
};

using Handler = std::function<Step(const Context&, const json::Args&)>;

// The 44 commands the interface knows, in the order of the command table.
extern const std::array<std::string_view, 44> command_names;

class Registry {
  public:
    struct Entry {
        Worker worker;
        Handler handler;
    };
    // Refuses (throws) a name outside the command table, so a misspelt registration fails at once.
    void add(std::string_view name, Worker worker, Handler handler);
    const Entry* find(std::string_view name) const;

  private:
    std::map<std::string, Entry, std::less<>> entries_;
};

// Runs `body` on the blocking pool and hands its outcome to `done` on that thread. A body that ends
// abnormally answers the failure's description as the error text. Work the body left with
// `after_reply` runs next on the same thread, then `settled`.
void blocking(WorkerPool& pool, Body body, std::function<void(Outcome)> done,
              std::function<void()> settled = {});

// From inside a body: `work` runs once the body's reply has gone out (bookkeeping the caller need
// not wait for). Outside a body it runs at once.
void after_reply(std::function<void()> work);

inline Outcome refuse(const Error& error) { return std::unexpected(Ordered(error.message)); }
inline Outcome refuse(std::string message) { return std::unexpected(Ordered(std::move(message))); }

// A body's result as the command's outcome: the value as JSON (null for none), or the message.
template <class T> Outcome answer(const Result<T>& result) {
    if (!result) {
        return refuse(result.error());
    }
    if constexpr (std::is_void_v<T>) {
        return Ordered(nullptr);
    } else {
        return Ordered(*result);
    }
}

// Registers a command whose body runs on the blocking pool: the arguments `specs` are read in order
// on the runtime, then `fn(ctx, values...)` runs as the body and answers its outcome.
//     add_pool_command(r, "get_workspace", [](const Context& ctx, const std::string& id) {
//         return answer(ctx.state->store.get_workspace(id));
//     }, json::arg<std::string>("id"));
template <class Fn, class... Specs>
void add_pool_command(Registry& registry, std::string_view name, Fn fn, Specs... specs) {
    registry.add(name, Worker::Pool, [fn, specs...](const Context& ctx, const json::Args& args) -> Step {
        auto read = args.read(specs...);
        if (!read) {
            return refuse(read.error());
        }
        return Body([ctx, fn, values = std::move(*read)]() -> Outcome {
            return std::apply([&](const auto&... v) -> Outcome { return fn(ctx, v...); }, values);
        });
    });
}

// A folder's database, opened for one body: the connection is the body's own, and the key is the
// database's path as text, under which caches keep what belongs to it.
struct FolderDb {
    std::string key;
    db::Connection conn;
};

// "Folder '{}' not found in workspace '{}'" and the other refusals of the folder lookup, or the open
// failure in the user's terms. The file is never created here.
Result<FolderDb> open_folder(const AppState& state, std::string_view workspace_id,
                             std::string_view folder_id);

// Registers a command on one folder: "workspace_id" and "folder_id" are read first, then `specs`;
// the body opens the folder's database and calls `fn(ctx, db, workspace_id, folder_id, values...)`.
template <class Fn, class... Specs>
void add_folder_command(Registry& registry, std::string_view name, Fn fn, Specs... specs) {
    add_pool_command(
        registry, name,
        [fn](const Context& ctx, const std::string& workspace_id, const std::string& folder_id,
             const auto&... values) -> Outcome {
            auto db = open_folder(*ctx.state, workspace_id, folder_id);
            if (!db) {
                return refuse(db.error());
            }
            return fn(ctx, *db, workspace_id, folder_id, values...);
        },
        json::arg<std::string>("workspace_id"), json::arg<std::string>("folder_id"), specs...);
}

inline std::optional<std::string_view> view(const std::optional<std::string>& s) {
    return s ? std::optional<std::string_view>(*s) : std::nullopt;
}

// Each group of commands registers itself here; a subsystem adds its function and one call in
// `build_registry`.
void register_operation_commands(Registry& registry);
void register_workspace_commands(Registry& registry);
void register_table_commands(Registry& registry);
void register_script_commands(Registry& registry);
void register_export_commands(Registry& registry);
void register_profile_commands(Registry& registry);
void register_grid_commands(Registry& registry);
void register_import_commands(Registry& registry);
void register_run_commands(Registry& registry);

Registry build_registry();

} // namespace commands
