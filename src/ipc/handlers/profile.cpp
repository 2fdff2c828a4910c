// The table-profile command: the per-column profile of a table, from the folder's profile cache
// while the table keeps its shape. It registers no operation, so nothing cancels it.
#include "profile/profile.hpp"
#include "ipc/registry.hpp"
#include "store/folder.hpp"

namespace commands {

void register_profile_commands(Registry& registry) {
    registry.add("table_profile", Worker::Pool, [](const Context& ctx, const json::Args& args) -> Step {
        auto a = args.read(json::arg<std::string>("workspace_id"), json::arg<std::string>("folder_id"),
                           json::arg<std::string>("table"), json::opt<bool>("refresh"));
        if (!a) {
            return refuse(a.error());
        }
        return Body([state = ctx.state, a = std::move(*a)] {
            const auto& [workspace_id, folder_id, table, refresh] = a;
            auto folder_db = open_folder(*state, workspace_id, folder_id);
            if (!folder_db) {
                return refuse(folder_db.error());
            }
            db::Connection& conn = folder_db->conn;
            auto profiled = profile::profile(conn, table, refresh.value_or(false));
            if (!profiled) {
                return refuse(profiled.error());
            }
            return Outcome(profile::to_json(*profiled));
        });
    });
}

} // namespace commands
