// Workspace and folder commands: thin handlers over the workspace store and the folders.
#include <set>

#include "commands_registry.hpp"
#include "folder.hpp"

namespace commands {

namespace {

using json::arg;
using json::opt;
using Text = std::string;

// Arguments are checked before a Body is made, so a malformed request never reaches the store.
void workspaces(Registry& r) {
    r.add("list_workspaces", Worker::Pool, [](const Context& ctx, const json::Args&) -> Step {
        // The store is copied into the Body, which therefore does not depend on the handler's
        // context reference still being valid when it runs.
        return Body([store = ctx.state->store] { return answer(store.list_workspaces()); });
    });

    r.add("get_workspace", Worker::Pool, [](const Context& ctx, const json::Args& args) -> Step {
        auto a = args.read(arg<Text>("id"));
        if (!a) {
            return refuse(a.error());
        }
        return Body([store = ctx.state->store, a = std::move(*a)] {
            return answer(store.get_workspace(std::get<0>(a)));
        });
    });

    r.add("create_workspace", Worker::Pool, [](const Context& ctx, const json::Args& args) -> Step {
        auto a = args.read(arg<Text>("name"), opt<Text>("description"));
        if (!a) {
            return refuse(a.error());
        }
        // The parsed arguments move into the Body, and the names bound inside it refer to that
        // owned copy for the whole call.
        return Body([store = ctx.state->store, a = std::move(*a)] {
            const auto& [name, description] = a;
            return answer(store.create_workspace(name, view(description)));
        });
    });

    r.add("delete_workspace", Worker::Pool, [](const Context& ctx, const json::Args& args) -> Step {
        auto a = args.read(arg<Text>("id"));
        if (!a) {
            return refuse(a.error());
        }
        // Deleting also involves the open connections and the caches, so this Body holds the
        // shared state instead of a copy of the store.
        return Body([state = ctx.state, a = std::move(*a)] {
            const auto& id = std::get<0>(a);
            // The directory is looked up first because both the closing and the forgetting go by
            // it. A failure here refuses the request before anything has been closed or removed.
            auto dir = state->store.dir(id);
            if (!dir) {
                return refuse(dir.error());
            }
            // Connections close before the files go, since on some platforms, Windows among them,
            // an open file can block its own removal.
            state->connections->close_under(*dir);
            // The result is held back rather than returned at once, so the caches are cleared
            // after a failed delete as well.
            auto deleted = state->store.delete_workspace(id);
            // Whatever was removed, nothing cached for its databases may outlive it: a workspace
            // created again under this name must not see old row counts or sessions.
            state->caches.forget_under(*dir);
            return answer(deleted);
        });
    });
}

// The folder calls take the connections along with the store, so these Bodies capture the shared
// state that holds both.
void folders(Registry& r) {
    r.add("list_folders", Worker::Pool, [](const Context& ctx, const json::Args& args) -> Step {
        auto a = args.read(arg<Text>("workspace_id"));
        if (!a) {
            return refuse(a.error());
        }
        return Body([state = ctx.state, a = std::move(*a)] {
            return answer(folder::list_folders(state->store, *state->connections, std::get<0>(a)));
        });
    });

    r.add("get_folder", Worker::Pool, [](const Context& ctx, const json::Args& args) -> Step {
        auto a = args.read(arg<Text>("workspace_id"), arg<Text>("folder_id"));
        if (!a) {
            return refuse(a.error());
        }
        return Body([state = ctx.state, a = std::move(*a)] {
            const auto& [workspace_id, folder_id] = a;
            return answer(folder::get_folder(state->store, *state->connections, workspace_id, folder_id));
        });
    });

    r.add("create_folder", Worker::Pool, [](const Context& ctx, const json::Args& args) -> Step {
        auto a = args.read(arg<Text>("workspace_id"), arg<Text>("name"), opt<Text>("parent_id"));
        if (!a) {
            return refuse(a.error());
        }
        // A missing parent_id is not refused here; view() passes the optional value on to the
        // folder code, which decides what it means.
        return Body([state = ctx.state, a = std::move(*a)] {
            const auto& [workspace_id, name, parent_id] = a;
            return answer(folder::create_folder(state->store, *state->connections, workspace_id, name,
                                                view(parent_id)));
        });
    });

    r.add("move_folder", Worker::Pool, [](const Context& ctx, const json::Args& args) -> Step {
        auto a = args.read(arg<Text>("workspace_id"), arg<Text>("folder_id"), opt<Text>("parent_id"));
        if (!a) {
            return refuse(a.error());
        }
        // As in create_folder, the parent is optional while the workspace and the folder are
        // required.
        return Body([state = ctx.state, a = std::move(*a)] {
            const auto& [workspace_id, folder_id, parent_id] = a;
            return answer(folder::move_folder(state->store, *state->connections, workspace_id, folder_id,
                                              view(parent_id)));
        });
    });

    r.add("delete_folder", Worker::Pool, [](const Context& ctx, const json::Args& args) -> Step {
        auto a = args.read(arg<Text>("workspace_id"), arg<Text>("folder_id"));
        if (!a) {
            return refuse(a.error());
        }
        // The return type is written out because the two returns have different types, an error
        // and a JSON value, and a lambda can deduce only one.
        return Body([state = ctx.state, a = std::move(*a)]() -> Outcome {
            const auto& [workspace_id, folder_id] = a;
            // Success brings back the keys of what was removed, not just a flag, and the cache
            // cleanup below depends on them.
            auto removed = folder::delete_folder(state->store, *state->connections, workspace_id, folder_id);
            if (!removed) {
                return refuse(removed.error());
            }
            // The predicate owns its set of keys, so it does not rely on the removed list. The
            // transparent comparator lets it look up a string_view without building a string for
            // every cached key.
            state->caches.forget(
                [gone = std::set<std::string, std::less<>>(removed->begin(), removed->end())](
                    std::string_view key) { return gone.contains(key); });
            // Success is answered with JSON null, as the removed keys are of use only to the
            // caches.
            return Ordered(nullptr);
        });
    });
}

} // namespace

// Adds both groups to the one registry that is passed in; neither group relies on the other having
// been added first.
void register_workspace_commands(Registry& registry) {
    workspaces(registry);
    folders(registry);
}

} // namespace commands
