#pragma once
// Folders: one database file each in the workspace's "databases" folder, named by the folder id;
// the name and the place in the tree live only in the manifest.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "store/connections.hpp"
#include "store/workspace.hpp"

// The record of one folder sent to the interface.
struct Folder {
    std::string id;
    std::string name;
    std::string workspace_id;
    std::optional<std::string> parent_id;
    std::string path;
    std::uint64_t created_at = 0;
    std::uint64_t table_count = 0;
};

void to_json(nlohmann::ordered_json& j, const Folder& folder);

namespace folder {

// "Invalid folder id '{}'" (tested first), then the store's messages.
Result<std::filesystem::path> db_path(const WorkspaceStore& store, std::string_view workspace_id,
                                      std::string_view folder_id);
// As db_path, and the file must exist: "Folder '{}' not found in workspace '{}'".
Result<std::filesystem::path> existing_db_path(const WorkspaceStore& store, std::string_view workspace_id,
                                               std::string_view folder_id);
Result<Folder> build_folder(const WorkspaceStore& store, ConnectionManager& connections,
                            std::string_view workspace_id, const FolderEntry& entry);
Result<Folder> get_folder(const WorkspaceStore& store, ConnectionManager& connections,
                          std::string_view workspace_id, std::string_view folder_id);
Result<std::vector<Folder>> list_folders(const WorkspaceStore& store, ConnectionManager& connections,
                                         std::string_view workspace_id);
Result<Folder> create_folder(const WorkspaceStore& store, ConnectionManager& connections,
                             std::string_view workspace_id, std::string_view name,
                             std::optional<std::string_view> parent_id);
Result<Folder> move_folder(const WorkspaceStore& store, ConnectionManager& connections,
                           std::string_view workspace_id, std::string_view folder_id,
                           std::optional<std::string_view> new_parent_id);
// Deletes the folder and its descendants; answers the removed database paths in removal order.
Result<std::vector<std::string>> delete_folder(const WorkspaceStore& store, ConnectionManager& connections,
                                               std::string_view workspace_id, std::string_view folder_id);

} // namespace folder
