#pragma once
// The workspace tree of the navigation panel: every folder with its catalogued tables, its saved
// scripts and its children, nested as the manifest's parent links say.
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "store/catalog.hpp"
#include "store/connections.hpp"
#include "store/folder.hpp"
#include "store/scripts.hpp"
#include "store/workspace.hpp"

struct FolderTree {
    Folder folder;
    std::vector<TableInfo> tables;
    std::vector<ScriptInfo> scripts;
    std::vector<FolderTree> children;
};

void to_json(nlohmann::ordered_json& j, const FolderTree& node);

namespace folder {

// The top-level nodes in manifest order. A folder whose database cannot be opened or listed keeps
// its place with empty tables and scripts; folders under a missing parent are left out.
Result<std::vector<FolderTree>> workspace_tree(const WorkspaceStore& store, ConnectionManager& connections,
                                               std::string_view workspace_id);

} // namespace folder
