/*
 * Builds the nested folder tree of one workspace and turns it into JSON. workspace_tree groups the
 * flat folder list by parent id, then build_tree_node descends from the folders without a parent
 * and opens each database for its tables and scripts. The groups hold pointers into the folder
 * list, so that list must stay alive and unchanged until the tree is built.
 */
#include "store/tree.hpp"

#include <map>
#include <optional>
#include <set>
#include <string>

namespace {

using Groups = std::map<std::optional<std::string>, std::vector<const Folder*>>;

FolderTree build_tree_node(const Folder& folder, const Groups& groups, ConnectionManager& connections,
                           std::set<std::string>& on_path) {
    FolderTree node{folder, {}, {}, {}};
    if (auto conn = connections.open(folder.path, false)) {
        // Tables and scripts are fetched independently, so a failure of one still leaves the other
        // in the node.
        if (auto tables = catalog::list(*conn)) {
            node.tables = std::move(*tables);
        }
        if (auto scripts = scripts::list(*conn)) {
            node.scripts = std::move(*scripts);
        }
    }
    // A hand-edited manifest can name one id twice, one entry under the other: never descend into
    // a folder that is already on the path from the top.
    on_path.insert(folder.id);
    if (const auto group = groups.find(folder.id); group != groups.end()) {
        for (const Folder* child : group->second) {
            if (!on_path.contains(child->id)) {
                node.children.push_back(build_tree_node(*child, groups, connections, on_path));
            }
        }
    }
    // Removed on the way out, so the set holds only the current ancestors and an id may still
    // appear on another branch.
    on_path.erase(folder.id);
    return node;
}

} // namespace

void to_json(nlohmann::ordered_json& j, const FolderTree& node) {
    to_json(j, node.folder);
    j["tables"] = node.tables;
    j["scripts"] = node.scripts;
    j["children"] = nlohmann::ordered_json::array();
    for (const auto& child : node.children) {
        // Converting a child calls this function again, which nests the whole subtree.
        j["children"].push_back(child);
    }
}

namespace folder {

Result<std::vector<FolderTree>> workspace_tree(const WorkspaceStore& store, ConnectionManager& connections,
                                               std::string_view workspace_id) {
    auto folders = TRY(list_folders(store, connections, workspace_id));
    Groups groups;
    for (const auto& f : folders) {
        // Top-level folders land under the nullopt key, and each group keeps the order of the
        // list.
        groups[f.parent_id].push_back(&f);
    }
    std::vector<FolderTree> out;
    std::set<std::string> on_path;
    if (const auto top = groups.find(std::nullopt); top != groups.end()) {
        for (const Folder* f : top->second) {
            out.push_back(build_tree_node(*f, groups, connections, on_path));
        }
    }
    return out;
}

} // namespace folder
