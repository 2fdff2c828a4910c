/*
 * Works out the per-user data folder and builds the shared state that command handlers use.
 * app_data_dir only computes a path and creates nothing. setup takes a folder, opens the workspace
 * store under it, and makes the state object once the store steps have succeeded; connections,
 * cache keepers and run controls are then filled in. shutdown closes the connections of such a
 * state.
 */
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "export/target.hpp"
#include "ipc/commands.hpp"
#include "store/query.hpp"

namespace commands {

namespace {

// Last component of both possible data paths, so changing it makes the program look in a different
// folder and leaves existing workspaces behind.
constexpr const char* app_identifier = "com.quarnglobal.desktop";
constexpr std::chrono::seconds idle_timeout{300};

// An empty HOME counts as unset; the user's password entry is then tried, and no usable folder
// there gives none.
std::optional<std::filesystem::path> home_dir() {
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        return std::filesystem::path(home);
    }
    // Backs the strings that pw points to, so it must outlive their use. An entry too large for it
    // makes the lookup fail, which counts as no home.
    std::vector<char> buf(16384);
    passwd pw{};
    passwd* found = nullptr;
    // The call also returns 0 when the user has no entry, so found has to be tested as well.
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr && *found->pw_dir != '\0') {
        return std::filesystem::path(found->pw_dir);
    }
    return std::nullopt;
}

} // namespace

Result<std::filesystem::path> app_data_dir() {
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr) {
        std::filesystem::path p(xdg);
        // A relative or empty value is ignored and the home folder is used instead.
        if (p.is_absolute()) {
            return p / app_identifier;
        }
    }
    auto home = home_dir();
    if (!home) {
        return fail("unknown path");
    }
    return *home / ".local" / "share" / app_identifier;
}

Result<std::shared_ptr<AppState>> setup(const std::filesystem::path& data_dir) {
    export_::protect_data_folder(data_dir);
    export_::record_temporaries_in(data_dir);
    auto store = TRY(WorkspaceStore::create(data_dir / "workspaces"));
    auto existing = TRY(store.list_workspaces());
    // Adds a workspace only when the store lists none, so later starts don't add another.
    if (existing.empty()) {
        TRY(store.create_workspace("Workspace", std::nullopt));
    }
    auto state = std::make_shared<AppState>(std::move(store));
    state->connections = ConnectionManager::with_idle_timeout(idle_timeout);
    // The keepers live inside state, so they capture only the member they need; capturing the
    // shared pointer itself would make a cycle that never frees the state.
    state->caches.add({[counts = state->counts](std::string_view db_key) { counts.invalidate(db_key); },
                       [counts = state->counts](const DatabaseCaches::Match& gone) { counts.forget(gone); }});
    state->caches.add({[orders = state->orders](std::string_view db_key) { orders.invalidate(db_key); },
                       [orders = state->orders](const DatabaseCaches::Match& gone) { orders.forget(gone); }});
    // Column lists are remembered per engine; a reported change drops those of its database.
    state->caches.add({[](std::string_view db_key) {
                           if (auto engine = ConnectionManager::live(std::filesystem::path(db_key))) {
                               query::forget_columns(*engine);
                           }
                       },
                       {}});
    state->imports = std::make_shared<ImportControl>();
    state->exports = std::make_shared<export_::ExportControl>();
    state->analytics = std::make_shared<analytics::AnalyticsState>();
    state->operations = std::make_shared<Operations>();
    state->run_slots = std::make_shared<RunSlots>(RunSlots::from_environment());
    return state;
}

void shutdown(AppState& state) {
    // The pointer is null until setup assigns it.
    if (state.connections) {
        state.connections->close_all();
    }
}

} // namespace commands
