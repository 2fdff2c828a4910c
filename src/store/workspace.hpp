#pragma once
// The workspace store: one directory per workspace under a root, each with a manifest naming the
// workspace and its folder tree, and a "databases" folder with one database file per folder. Every
// read reconciles the manifest with the database files on disk and rewrites it when that changed
// anything.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.hpp"

struct FolderEntry {
    std::string id;
    std::string name;
    std::uint64_t created_at = 0;
    std::optional<std::string> parent_id;
};

struct Manifest {
    std::uint32_t version = 1;
    std::string id;
    std::string name;
    std::optional<std::string> description;
    std::uint64_t created_at = 0;
    std::uint64_t modified_at = 0;
    std::vector<FolderEntry> folders;
};

// The record of one workspace sent to the interface.
struct Workspace {
    std::string id;
    std::string name;
    std::optional<std::string> description;
    std::uint64_t created_at = 0;
    std::uint64_t modified_at = 0;
    std::string path;
    std::uint64_t folder_count = 0;
};

void to_json(nlohmann::ordered_json& j, const FolderEntry& entry);
void to_json(nlohmann::ordered_json& j, const Manifest& manifest);
void to_json(nlohmann::ordered_json& j, const Workspace& workspace);

class WorkspaceStore {
  public:
    // Creates the root with its parents: "Cannot create workspaces folder {}: {}".
    static Result<WorkspaceStore> create(std::filesystem::path root);

    const std::filesystem::path& root() const { return root_; }

    // "Invalid workspace id '{}'" or "Workspace '{}' not found".
    Result<std::filesystem::path> dir(std::string_view id) const;
    Result<std::vector<Workspace>> list_workspaces() const;
    Result<Workspace> get_workspace(std::string_view id) const;
    Result<Workspace> create_workspace(std::string_view name,
                                       std::optional<std::string_view> description) const;
    // Callers close the workspace's cached databases first.
    Result<> delete_workspace(std::string_view id) const;

    // The healing read of one workspace directory.
    Result<Manifest> load_synced(const std::filesystem::path& dir) const;

    using FolderChange = std::function<void(std::vector<FolderEntry>&)>;
    // Read (healed), change, sort and write the manifest of one workspace.
    Result<Manifest> update_manifest(std::string_view id, const FolderChange& change) const;

    // Serialises every read-change-write of one workspace's manifest inside this process. Folder
    // operations hold it across their checks and their change so that parallel operations neither
    // lose entries nor pass checks against a stale tree. Re-entrant on the holding thread.
    using ManifestLock = std::unique_lock<std::recursive_mutex>;
    static ManifestLock lock_manifest(const std::filesystem::path& dir);

  private:
    explicit WorkspaceStore(std::filesystem::path root) : root_(std::move(root)) {}
    std::filesystem::path root_;
};

namespace workspace {

Result<> write_manifest(const std::filesystem::path& dir, const Manifest& manifest);
Workspace to_workspace(const std::filesystem::path& dir, const Manifest& manifest);
std::optional<std::uint64_t> file_created_ms(const std::filesystem::path& path);
// (folder id, creation time) of each adoptable database file, in listing order; none when the
// folder cannot be listed, so that a transient failure never heals folders away.
std::optional<std::vector<std::pair<std::string, std::uint64_t>>>
scan_databases(const std::filesystem::path& databases);
// The manifest in the store's strict reading, or none when it is unreadable as a whole.
std::optional<Manifest> parse_manifest(std::string_view text);
// Stable sort by the Unicode lower-case form of the names.
void sort_folders(std::vector<FolderEntry>& folders);

} // namespace workspace
