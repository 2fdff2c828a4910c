/*
 * Keeps a workspace's folder tree in its manifest and one database file per folder on disk, and
 * changes the two together. Most operations start in load_locked, which returns the manifest with
 * its lock held. Reads then release the lock and work on their own copy, while create, move and
 * delete check that copy and write through update_manifest before letting go. Paths come from
 * db_path, which validates the id, and connections come from the shared ConnectionManager, which
 * has to drop its cached engine before a file is removed.
 */
#include "store/folder.hpp"

#include <algorithm>
#include <set>

#include "base/names.hpp"
#include "base/text.hpp"
#include "base/unicode.hpp"
#include "store/query.hpp"

namespace fs = std::filesystem;

namespace {

// Ids are compared exactly. The pointer refers into the given vector, so it holds only while that
// vector is neither changed nor destroyed; null means no such id.
const FolderEntry* find_entry(const std::vector<FolderEntry>& folders, std::string_view id) {
    const auto it =
        std::find_if(folders.begin(), folders.end(), [&](const FolderEntry& e) { return e.id == id; });
    return it == folders.end() ? nullptr : &*it;
}

// No parent stands for the top level, so an entry matches when both sides lack one or both name
// the same id.
bool same_parent(const FolderEntry& entry, std::optional<std::string_view> parent) {
    if (!parent) {
        return !entry.parent_id.has_value();
    }
    return entry.parent_id && *entry.parent_id == *parent;
}

std::string place(std::optional<std::string_view> parent) {
    return parent ? "in this folder" : "at the top level";
}

// A workspace's healed manifest, read under the workspace's manifest lock. Operations that check
// the tree and then change it keep the lock until the change is written.
struct Loaded {
    WorkspaceStore::ManifestLock lock;
    Manifest manifest;
};

// The lock is taken before the manifest is read and moves out with it, so what the caller checks
// cannot be changed by another holder of the lock until the caller releases it.
Result<Loaded> load_locked(const WorkspaceStore& store, std::string_view workspace_id) {
    auto dir = TRY(store.dir(workspace_id));
    auto lock = WorkspaceStore::lock_manifest(dir);
    auto manifest = TRY(store.load_synced(dir));
    return Loaded{std::move(lock), std::move(manifest)};
}

} // namespace

// Keys appear in the order they are assigned here. A top-level folder still gets a "parent_id"
// key, with the value null.
void to_json(nlohmann::ordered_json& j, const Folder& folder) {
    j = nlohmann::ordered_json::object();
    j["id"] = folder.id;
    j["name"] = folder.name;
    j["workspace_id"] = folder.workspace_id;
    j["parent_id"] = folder.parent_id ? nlohmann::ordered_json(*folder.parent_id) : nlohmann::ordered_json();
    j["path"] = folder.path;
    j["created_at"] = folder.created_at;
    j["table_count"] = folder.table_count;
}

namespace folder {

Result<fs::path> db_path(const WorkspaceStore& store, std::string_view workspace_id,
                         std::string_view folder_id) {
    // The id becomes part of a file name, so it is validated before any path is built from it.
    if (!names::is_valid_id(folder_id)) {
        return fail(text::format("Invalid folder id '{}'", folder_id));
    }
    auto dir = TRY(store.dir(workspace_id));
    return dir / "databases" / text::format("{}.{}", folder_id, "duckdb");
}

Result<fs::path> existing_db_path(const WorkspaceStore& store, std::string_view workspace_id,
                                  std::string_view folder_id) {
    auto path = TRY(db_path(store, workspace_id, folder_id));
    std::error_code ec;
    // With the error code passed in, a failed lookup does not throw; it yields false and ends in
    // the same "not found" message as a missing file.
    if (!fs::is_regular_file(path, ec)) {
        return fail(text::format("Folder '{}' not found in workspace '{}'", folder_id, workspace_id));
    }
    return path;
}

// The file must exist, but the table count is best effort: if the database cannot be opened or
// listed, the count stays 0 and the folder is still returned.
Result<Folder> build_folder(const WorkspaceStore& store, ConnectionManager& connections,
                            std::string_view workspace_id, const FolderEntry& entry) {
    auto path = TRY(existing_db_path(store, workspace_id, entry.id));
    std::uint64_t count = 0;
    if (auto conn = connections.open(path, false)) {
        if (auto tables = query::list_tables(*conn)) {
            count = tables->size();
        }
    }
    return Folder{entry.id,         entry.name, std::string(workspace_id), entry.parent_id, path.string(),
                  entry.created_at, count};
}

// The manifest is a local copy, so the entry found in it stays valid after the unlock. A folder
// deleted in between is caught by build_folder, whose file check then fails.
Result<Folder> get_folder(const WorkspaceStore& store, ConnectionManager& connections,
                          std::string_view workspace_id, std::string_view folder_id) {
    auto loaded = TRY(load_locked(store, workspace_id));
    auto& manifest = loaded.manifest;
    loaded.lock.unlock(); // the records below only read
    const FolderEntry* entry = find_entry(manifest.folders, folder_id);
    if (entry == nullptr) {
        return fail(text::format("Folder '{}' not found in workspace '{}'", folder_id, workspace_id));
    }
    return build_folder(store, connections, workspace_id, *entry);
}

// Folders come out in manifest order. A folder whose file is missing fails the whole list, whereas
// one that merely cannot be opened is listed with 0 tables.
Result<std::vector<Folder>> list_folders(const WorkspaceStore& store, ConnectionManager& connections,
                                         std::string_view workspace_id) {
    auto loaded = TRY(load_locked(store, workspace_id));
    auto& manifest = loaded.manifest;
    loaded.lock.unlock(); // the records below only read
    std::vector<Folder> out;
    out.reserve(manifest.folders.size());
    for (const auto& entry : manifest.folders) {
        auto built = TRY(build_folder(store, connections, workspace_id, entry));
        out.push_back(std::move(built));
    }
    return out;
}

Result<Folder> create_folder(const WorkspaceStore& store, ConnectionManager& connections,
                             std::string_view workspace_id, std::string_view raw_name,
                             std::optional<std::string_view> parent_id) {
    // Trimming comes first, so a name of blanks alone counts as empty and the later checks see the
    // name as it will be stored.
    const std::string name(unicode::trim(raw_name));
    if (name.empty()) {
        return fail("Folder name cannot be empty");
    }
    TRY(names::refuse_nul(name, "folder name"));
    // Held until the database file exists, so no read in between heals the new entry away.
    auto loaded = TRY(load_locked(store, workspace_id));
    auto& manifest = loaded.manifest;
    const auto& folders = manifest.folders;
    if (parent_id && find_entry(folders, *parent_id) == nullptr) {
        return fail(text::format("Parent folder '{}' not found", *parent_id));
    }
    // Only siblings clash: "Sales" and "sales" cannot share a parent, but both may exist under
    // different ones.
    for (const auto& entry : folders) {
        if (same_parent(entry, parent_id) && names::equal_ignore_ascii_case(entry.name, name)) {
            return fail(text::format("A folder named '{}' already exists {}", name, place(parent_id)));
        }
    }
    const std::string slug = names::slugify(name);
    if (slug.empty()) {
        return fail(text::format("'{}' has no usable characters; use letters or numbers", name));
    }
    // All ids of the workspace are gathered, not just the siblings', because the database files
    // lie side by side in one directory whatever the tree looks like.
    std::vector<std::string> ids;
    for (const auto& entry : folders) {
        ids.push_back(entry.id);
    }
    // Database files of other spellings count too: ids are compared ignoring case.
    const std::string id = names::unique_id(slug, ids);
    const std::uint64_t created_at = names::now_ms();
    std::optional<std::string> parent = parent_id ? std::optional<std::string>(*parent_id) : std::nullopt;
    TRY(store.update_manifest(workspace_id, [&](std::vector<FolderEntry>& list) {
        list.push_back(FolderEntry{id, name, created_at, parent});
    }));
    auto path = TRY(db_path(store, workspace_id, id));
    auto conn = TRY(connections.open(path, true));
    // Opening with create makes the file; the checkpoint then forces the new database's state into
    // it, so a file that cannot be written is reported now and not at first use.
    if (auto checkpoint = conn.execute("CHECKPOINT"); !checkpoint) {
        return fail(text::format("Cannot initialise database: {}", checkpoint.error().message));
    }
    return Folder{id, name, std::string(workspace_id), parent, path.string(), created_at, 0};
}

Result<Folder> move_folder(const WorkspaceStore& store, ConnectionManager& connections,
                           std::string_view workspace_id, std::string_view folder_id,
                           std::optional<std::string_view> new_parent_id) {
    // Checks and change under one lock: two crossing moves must not both pass the cycle check.
    auto loaded = TRY(load_locked(store, workspace_id));
    auto& manifest = loaded.manifest;
    const auto& folders = manifest.folders;
    const FolderEntry* moving = find_entry(folders, folder_id);
    if (moving == nullptr) {
        return fail(text::format("Folder '{}' not found", folder_id));
    }
    if (new_parent_id) {
        if (*new_parent_id == folder_id) {
            return fail("A folder cannot be its own parent");
        }
        if (find_entry(folders, *new_parent_id) == nullptr) {
            return fail(text::format("Parent folder '{}' not found", *new_parent_id));
        }
        // A hand-edited manifest may hold a cycle above the new parent: never visit an id twice.
        std::set<std::string> seen;
        // Walks up from the new parent. With A above B above C, moving A under C visits C, B, then
        // A and is refused; moving C under A stops at A, which has no parent.
        std::string current(*new_parent_id);
        while (current != folder_id) {
            if (!seen.insert(current).second) {
                break;
            }
            const FolderEntry* entry = find_entry(folders, current);
            if (entry == nullptr || !entry->parent_id) {
                break;
            }
            current = *entry->parent_id;
        }
        // The loop also ends at the top level, at an unknown parent or on a repeated id, so only
        // this comparison tells a real descendant from those cases.
        if (current == folder_id) {
            return fail("Cannot move a folder into one of its own subfolders");
        }
    }
    // The folder itself is skipped, so moving it to the parent it already has is not a name clash.
    for (const auto& entry : folders) {
        if (entry.id != folder_id && same_parent(entry, new_parent_id) &&
            names::equal_ignore_ascii_case(entry.name, moving->name)) {
            return fail(
                text::format("A folder named '{}' already exists {}", moving->name, place(new_parent_id)));
        }
    }
    std::optional<std::string> parent =
        new_parent_id ? std::optional<std::string>(*new_parent_id) : std::nullopt;
    const std::string id(folder_id);
    TRY(store.update_manifest(workspace_id, [&](std::vector<FolderEntry>& list) {
        // The update works on its own list, not on the copy checked above, so the entry is looked
        // up again by id.
        const auto it =
            std::find_if(list.begin(), list.end(), [&](const FolderEntry& e) { return e.id == id; });
        if (it != list.end()) {
            it->parent_id = parent;
        }
    }));
    // get_folder takes the manifest lock itself and reads the written state back. The path in the
    // record is unchanged, since it depends on the id and not on the parent.
    loaded.lock.unlock();
    return get_folder(store, connections, workspace_id, folder_id);
}

Result<std::vector<std::string>> delete_folder(const WorkspaceStore& store, ConnectionManager& connections,
                                               std::string_view workspace_id, std::string_view folder_id) {
    auto loaded = TRY(load_locked(store, workspace_id));
    auto& manifest = loaded.manifest;
    // Breadth-first: the folder, its children, then theirs. A cycle in a hand-edited manifest
    // must not make the list endless, so no id is collected twice.
    std::vector<std::string> ids{std::string(folder_id)};
    std::set<std::string> seen{std::string(folder_id)};
    // The list grows while it is walked, so it is indexed: push_back may reallocate and would
    // invalidate iterators. If A holds B and C, and B holds D, the order is A, B, C, D.
    for (std::size_t i = 0; i < ids.size(); ++i) {
        for (const auto& entry : manifest.folders) {
            if (entry.parent_id && *entry.parent_id == ids[i] && seen.insert(entry.id).second) {
                ids.push_back(entry.id);
            }
        }
    }
    std::vector<std::string> removed;
    for (const auto& id : ids) {
        auto path = TRY(existing_db_path(store, workspace_id, id));
        // The cached engine keeps the file open, and some platforms refuse to delete an open file,
        // so it is dropped first.
        connections.close_connection(path);
        std::error_code ec;
        fs::remove(path, ec);
        if (ec) {
            return fail(text::format("Cannot delete folder '{}': {}", id, ec.message()));
        }
        // DuckDB's write-ahead log sits beside the database: "sales.duckdb" becomes
        // "sales.duckdb.wal". Often there is none, which fs::remove does not treat as an error,
        // and the outcome is not checked.
        fs::path wal = path;
        wal.replace_extension(text::format("{}.wal", "duckdb"));
        fs::remove(wal, ec);
        removed.push_back(path.string());
    }
    // The entries go in a single update once the files are deleted, so the manifest is written
    // once however many descendants there are.
    const std::set<std::string> gone(ids.begin(), ids.end());
    TRY(store.update_manifest(workspace_id, [&](std::vector<FolderEntry>& list) {
        std::erase_if(list, [&](const FolderEntry& e) { return gone.contains(e.id); });
    }));
    return removed;
}

} // namespace folder
