// Workspace and folder commands: thin handlers over the workspace store and the folders.
#include <set>

#include "ipc/registry.hpp"
#include "store/folder.hpp"
#include "store/tree.hpp"

namespace commands {

namespace {

using json::arg;
using json::opt;
using Text = std::string;
using OptText = std::optional<std::string>;

// The directory is looked up first because closing connections and clearing caches both go by
// path. An id without one is refused before anything has been touched.
Outcome delete_workspace(const Context& ctx, const Text& id) {
    const auto& state = *ctx.state;
    auto dir = state.store.dir(id);
    if (!dir) {
        return refuse(dir.error());
    }
    // Has to come before the delete, or files would be removed while connections to them were
    // still held.
    state.connections->close_under(*dir);
    // The result is kept but not tested yet: a delete that fails halfway still reaches the cache
    // clearing below, and its error is reported by the last line.
    auto deleted = state.store.delete_workspace(id);
    // Whatever was removed, nothing cached for its databases may outlive it: a workspace created
    // again under this name must not see old row counts or sessions.
    state.caches.forget_under(*dir);
    return answer(deleted);
}

// The folder code deletes and returns the keys of what it removed; those keys then decide which
// cache entries go.
Outcome delete_folder(const Context& ctx, const Text& workspace_id, const Text& folder_id) {
    auto removed = folder::delete_folder(ctx.state->store, *ctx.state->connections, workspace_id, folder_id);
    if (!removed) {
        return refuse(removed.error());
    }
    // Keys are compared whole, not by prefix, so a folder whose path merely starts the same keeps
    // its entries. The set is built inside the capture, so the predicate owns its strings, and
    // std::less<> lets it look up a string_view without building a string.
    ctx.state->caches.forget([gone = std::set<std::string, std::less<>>(removed->begin(), removed->end())](
                                 std::string_view key) { return gone.contains(key); });
    return Ordered(nullptr);
}

} // namespace

// These are pool commands rather than folder commands: none needs one folder's database opened for
// it, so the handlers pass on the store and, for folder work, the shared connections.
void register_workspace_commands(Registry& r) {
    add_pool_command(r, "list_workspaces",
                     [](const Context& ctx) { return answer(ctx.state->store.list_workspaces()); });
    add_pool_command(
        r, "get_workspace",
        [](const Context& ctx, const Text& id) { return answer(ctx.state->store.get_workspace(id)); },
        arg<Text>("id"));
    // The view borrows from the argument values, which the body owns for the length of the call,
    // so it must not be kept beyond that. An absent description arrives as nullopt, not as empty
    // text.
    add_pool_command(
        r, "create_workspace",
        [](const Context& ctx, const Text& name, const OptText& description) {
            return answer(ctx.state->store.create_workspace(name, view(description)));
        },
        arg<Text>("name"), opt<Text>("description"));
    add_pool_command(r, "delete_workspace", delete_workspace, arg<Text>("id"));

    add_pool_command(
        r, "workspace_tree",
        [](const Context& ctx, const Text& workspace_id) {
            return answer(folder::workspace_tree(ctx.state->store, *ctx.state->connections, workspace_id));
        },
        arg<Text>("workspace_id"));
    add_pool_command(
        r, "list_folders",
        [](const Context& ctx, const Text& workspace_id) {
            return answer(folder::list_folders(ctx.state->store, *ctx.state->connections, workspace_id));
        },
        arg<Text>("workspace_id"));
    add_pool_command(
        r, "get_folder",
        [](const Context& ctx, const Text& workspace_id, const Text& folder_id) {
            return answer(
                folder::get_folder(ctx.state->store, *ctx.state->connections, workspace_id, folder_id));
        },
        arg<Text>("workspace_id"), arg<Text>("folder_id"));
    add_pool_command(
        r, "create_folder",
        [](const Context& ctx, const Text& workspace_id, const Text& name, const OptText& parent_id) {
            return answer(folder::create_folder(ctx.state->store, *ctx.state->connections, workspace_id, name,
                                                view(parent_id)));
        },
        arg<Text>("workspace_id"), arg<Text>("name"), opt<Text>("parent_id"));
    // Without a parent_id the last argument is nullopt; with "b" it is a view of "b".
    add_pool_command(
        r, "move_folder",
        [](const Context& ctx, const Text& workspace_id, const Text& folder_id, const OptText& parent_id) {
            return answer(folder::move_folder(ctx.state->store, *ctx.state->connections, workspace_id,
                                              folder_id, view(parent_id)));
        },
        arg<Text>("workspace_id"), arg<Text>("folder_id"), opt<Text>("parent_id"));
    add_pool_command(r, "delete_folder", delete_folder, arg<Text>("workspace_id"), arg<Text>("folder_id"));
}

} // namespace commands
