/*
 * Keeps workspaces as directories under one root, each with a JSON manifest and a directory of
 * .duckdb files. The database files decide which folders exist, while the manifest adds their
 * names, parents and times. load_synced joins the two: it reads or rebuilds the manifest and
 * matches its entries to the files, and listing, lookup and update go through it. A manifest is
 * written to a temporary file and renamed into place. A recursive lock per directory keeps threads
 * of this process from mixing their read, change and write steps; it does not reach other
 * processes.
 */
#include "store/workspace.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>

#include "base/logging.hpp"
#include "base/names.hpp"
#include "base/text.hpp"
#include "base/unicode.hpp"

namespace fs = std::filesystem;

namespace {

constexpr const char* manifest_file = ".manifest.json";
constexpr const char* databases_dir = "databases";

// Sorts records by the lower-case form of a name, keeping the order of equal keys.
template <class T, class Name> void stable_sort_by_lower_name(std::vector<T>& items, Name name) {
    // The keys are built once per item here, not again in each comparison of the sort.
    std::vector<std::pair<std::string, T>> keyed;
    keyed.reserve(items.size());
    for (auto& item : items) {
        // std::move is only a cast at this point; the item is moved inside emplace_back, after
        // to_lower has built the key from it.
        keyed.emplace_back(unicode::to_lower(name(item)), std::move(item));
    }
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    items.clear();
    for (auto& [key, item] : keyed) {
        items.push_back(std::move(item));
    }
}

// Empty for a missing file as well as for a failed read; load_synced tells the two apart by asking
// whether the file exists.
std::optional<std::string> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::ostringstream buffer;
    buffer << in.rdbuf();
    // An empty file does not set this flag, so it comes back as an empty string, which
    // parse_manifest then refuses.
    if (in.bad()) {
        return std::nullopt;
    }
    return std::move(buffer).str();
}

// Writes every byte and flushes the file to stable storage before the rename makes it visible.
Result<> write_synced(const fs::path& path, std::string_view bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        return fail(std::strerror(errno));
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        // A write may take only part of the bytes. If the first of 10 bytes' writes takes 6, the
        // next one starts at offset 6 with 4 left.
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            // A signal arrived before anything was written, so the same range is tried again.
            if (errno == EINTR) {
                continue;
            }
            // Saved first because close may overwrite errno.
            const int err = errno;
            ::close(fd);
            return fail(std::strerror(err));
        }
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) {
        const int err = errno;
        ::close(fd);
        return fail(std::strerror(err));
    }
    // Close can still report a write error, so its result counts as part of the write.
    if (::close(fd) != 0) {
        return fail(std::strerror(errno));
    }
    return {};
}

// A rename is recorded in the directory, which needs its own fsync to survive a power loss.
// Failures are ignored because the new manifest is already in place by then.
void sync_directory(const fs::path& dir) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// The JSON parser marks non-negative integers as unsigned, so -1, 1.5 and "5" all give an empty
// result.
std::optional<std::uint64_t> as_u64(const nlohmann::json& j) {
    if (!j.is_number_unsigned()) {
        return std::nullopt;
    }
    return j.get<std::uint64_t>();
}

// The outer optional is empty when the value has the wrong type; the inner one is empty when the
// key is missing or null. So null is accepted as "no text", while 7 is an error.
std::optional<std::optional<std::string>> optional_text(const nlohmann::json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) {
        return std::optional<std::string>();
    }
    if (!it->is_string()) {
        return std::nullopt;
    }
    return std::optional<std::string>(it->get<std::string>());
}

// One entry that fails here makes parse_manifest refuse the whole file. Only parent_id may be
// missing or null.
std::optional<FolderEntry> parse_entry(const nlohmann::json& j) {
    if (!j.is_object()) {
        return std::nullopt;
    }
    const auto id = j.find("id");
    const auto name = j.find("name");
    const auto created = j.find("created_at");
    if (id == j.end() || !id->is_string() || name == j.end() || !name->is_string() || created == j.end()) {
        return std::nullopt;
    }
    const auto created_at = as_u64(*created);
    const auto parent = optional_text(j, "parent_id");
    if (!created_at || !parent) {
        return std::nullopt;
    }
    return FolderEntry{id->get<std::string>(), name->get<std::string>(), *created_at, *parent};
}

// Unique per write, so that writers never share a temporary file: the process id keeps processes
// apart, the sequence number the threads of one process.
fs::path manifest_temporary(const fs::path& dir) {
    // The counter is shared by all threads of the process. The first write of process 1234 uses
    // ".manifest.json.1234-1.tmp".
    static std::atomic<std::uint64_t> sequence{0};
    return dir / text::format("{}.{}-{}.tmp", manifest_file, static_cast<std::int64_t>(::getpid()),
                              sequence.fetch_add(1) + 1);
}

// Temporary manifests left by a writer that died before its rename: the legacy shared name, or a
// unique name whose process is gone. A living process's file is its write in progress.
void remove_stale_temporaries(const fs::path& dir) {
    const std::string prefix = std::string(manifest_file) + ".";
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!name.starts_with(prefix) || !name.ends_with(".tmp")) {
            continue;
        }
        // The shared name is tested first because its one dot belongs to both the prefix and the
        // suffix: the length below would be 18 - 15 - 4, which wraps below zero.
        bool stale = name == prefix + "tmp";
        // The 4 is the length of ".tmp", so ".manifest.json.1234-7.tmp" leaves "1234-7".
        const std::string middle =
            stale ? std::string() : name.substr(prefix.size(), name.size() - prefix.size() - 4);
        const auto dash = middle.find('-');
        // The first character that is not a digit must be the dash, with at least one digit before
        // it; files with other names are left alone.
        if (!stale && dash != std::string::npos && dash > 0 &&
            middle.find_first_not_of("0123456789") == dash) {
            const long pid = std::strtol(middle.substr(0, dash).c_str(), nullptr, 10);
            // Signal 0 sends nothing and only tests whether the process exists. Only ESRCH means
            // it is gone; EPERM means it lives under another user. The pid must be positive
            // because kill treats 0 and negative values as process groups.
            stale = pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
        }
        if (stale) {
            std::error_code ignored;
            // An error is ignored, since another process may have removed the same leftover first.
            fs::remove(it->path(), ignored);
        }
    }
}

std::string utc_stamp() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    // gmtime_r fills the local struct, whereas gmtime would use a buffer shared between threads.
    gmtime_r(&now, &utc);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y%m%dT%H%M%SZ", &utc);
    return buffer;
}

// Moves a manifest that cannot be read out of the way before it is rebuilt, so that the names and
// the tree it held can still be recovered by hand. Answers where it went.
Result<fs::path> keep_damaged_manifest(const fs::path& dir) {
    // The name has the prefix of the temporaries but does not end in ".tmp", so
    // remove_stale_temporaries leaves the kept file alone.
    const std::string stem = text::format("{}.damaged-{}", manifest_file, utc_stamp());
    fs::path kept = dir / stem;
    std::error_code ec;
    // The stamp counts whole seconds, so a second damaged manifest within the same second gets the
    // suffix "-2", the next one "-3".
    for (int n = 2; fs::exists(kept, ec) || ec; ++n) {
        kept = dir / text::format("{}-{}", stem, n);
    }
    fs::rename(dir / manifest_file, kept, ec);
    if (ec) {
        return fail(text::format("Cannot keep the damaged manifest {}: {}", (dir / manifest_file).string(),
                                 ec.message()));
    }
    return kept;
}

// One lock per workspace directory, for the life of the process (workspaces are few).
struct ManifestLocks {
    // Guards the map only, not the manifests.
    std::mutex mutex;
    // The mutexes are recursive because update_manifest holds one while load_synced takes it
    // again. Entries are never erased, so a pointer to a mutex stays valid after the map is
    // unlocked.
    std::map<std::string, std::unique_ptr<std::recursive_mutex>> by_dir;
};

ManifestLocks& manifest_locks() {
    static ManifestLocks locks;
    return locks;
}

} // namespace

void to_json(nlohmann::ordered_json& j, const FolderEntry& entry) {
    j = nlohmann::ordered_json::object();
    j["id"] = entry.id;
    j["name"] = entry.name;
    j["created_at"] = entry.created_at;
    j["parent_id"] = entry.parent_id ? nlohmann::ordered_json(*entry.parent_id) : nlohmann::ordered_json();
}

void to_json(nlohmann::ordered_json& j, const Manifest& manifest) {
    j = nlohmann::ordered_json::object();
    j["version"] = manifest.version;
    j["id"] = manifest.id;
    j["name"] = manifest.name;
    // Left out of the file when absent, while the JSON of a Workspace writes null; parse_manifest
    // reads a missing key and null alike.
    if (manifest.description) {
        j["description"] = *manifest.description;
    }
    j["created_at"] = manifest.created_at;
    j["modified_at"] = manifest.modified_at;
    j["folders"] = nlohmann::ordered_json::array();
    for (const auto& entry : manifest.folders) {
        j["folders"].push_back(entry);
    }
}

void to_json(nlohmann::ordered_json& j, const Workspace& workspace) {
    j = nlohmann::ordered_json::object();
    j["id"] = workspace.id;
    j["name"] = workspace.name;
    j["description"] =
        workspace.description ? nlohmann::ordered_json(*workspace.description) : nlohmann::ordered_json();
    j["created_at"] = workspace.created_at;
    j["modified_at"] = workspace.modified_at;
    j["path"] = workspace.path;
    j["folder_count"] = workspace.folder_count;
}

namespace workspace {

// Strict on what it reads: a missing required key or a wrong type gives an empty result, and
// load_synced then sets the file aside and rebuilds it. Unknown keys are ignored and are lost at
// the next write.
std::optional<Manifest> parse_manifest(std::string_view text) {
    // A key named twice makes the whole file unreadable, so the parser is watched for repeats.
    std::vector<std::set<std::string>> keys;
    bool repeated = false;
    // The stack has one set of keys per open object, so "id" may stand in the manifest and in each
    // folder entry, while {"id": "a", "id": "b"} sets the flag.
    auto watch = [&](int, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
        switch (event) {
        case nlohmann::json::parse_event_t::object_start:
            keys.emplace_back();
            break;
        case nlohmann::json::parse_event_t::object_end:
            if (!keys.empty()) {
                keys.pop_back();
            }
            break;
        case nlohmann::json::parse_event_t::key:
            if (!keys.empty() && !keys.back().insert(parsed.get<std::string>()).second) {
                repeated = true;
            }
            break;
        default:
            break;
        }
        // Returning false would drop the parsed value; the callback only observes.
        return true;
    };
    // The last argument turns off exceptions, so broken or empty text comes back as a discarded
    // value.
    const nlohmann::json j = nlohmann::json::parse(text.begin(), text.end(), watch, false);
    if (repeated || j.is_discarded() || !j.is_object()) {
        return std::nullopt;
    }
    Manifest m;
    const auto version = j.find("version");
    const auto id = j.find("id");
    const auto name = j.find("name");
    const auto created = j.find("created_at");
    const auto modified = j.find("modified_at");
    if (version == j.end() || id == j.end() || name == j.end() || created == j.end() || modified == j.end() ||
        !id->is_string() || !name->is_string()) {
        return std::nullopt;
    }
    const auto v = as_u64(*version);
    const auto c = as_u64(*created);
    const auto mod = as_u64(*modified);
    const auto description = optional_text(j, "description");
    // The bound comes before the cast to 32 bits, which would turn 4294967296 into 0.
    if (!v || *v > UINT32_MAX || !c || !mod || !description) {
        return std::nullopt;
    }
    m.version = static_cast<std::uint32_t>(*v);
    m.id = id->get<std::string>();
    m.name = name->get<std::string>();
    m.description = *description;
    m.created_at = *c;
    m.modified_at = *mod;
    // A missing list counts as no folders, but a null or any other value that is not an array is
    // refused.
    if (const auto folders = j.find("folders"); folders != j.end()) {
        if (!folders->is_array()) {
            return std::nullopt;
        }
        for (const auto& item : *folders) {
            auto entry = parse_entry(item);
            if (!entry) {
                return std::nullopt;
            }
            m.folders.push_back(std::move(*entry));
        }
    }
    return m;
}

void sort_folders(std::vector<FolderEntry>& folders) {
    stable_sort_by_lower_name(folders, [](const FolderEntry& e) -> const std::string& { return e.name; });
}

// Writes a temporary file in the same directory, flushes it, renames it over the manifest and then
// flushes the directory. The rename replaces the file in one step, so a reader finds the old
// manifest or the new one, never half of one. On failure the temporary is removed and the old
// manifest stays.
Result<> write_manifest(const fs::path& dir, const Manifest& manifest) {
    const nlohmann::ordered_json j = manifest;
    // Bytes that are not valid UTF-8 are written as the replacement character; the default handler
    // would throw instead.
    const std::string bytes = j.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    const fs::path tmp = manifest_temporary(dir);
    std::error_code ec;
    if (auto written = write_synced(tmp, bytes); !written) {
        fs::remove(tmp, ec);
        return fail(text::format("Cannot write manifest: {}", written.error().message));
    }
    fs::rename(tmp, dir / manifest_file, ec);
    if (ec) {
        // Copied before the cleanup, which reuses ec and would overwrite the reason.
        const std::string message = ec.message();
        fs::remove(tmp, ec);
        return fail(text::format("Cannot save manifest: {}", message));
    }
    sync_directory(dir);
    return {};
}

Workspace to_workspace(const fs::path& dir, const Manifest& manifest) {
    return Workspace{manifest.id,          manifest.name, manifest.description,   manifest.created_at,
                     manifest.modified_at, dir.string(),  manifest.folders.size()};
}

// Uses the birth time where the file system has one, otherwise the last modification time.
std::optional<std::uint64_t> file_created_ms(const fs::path& path) {
    struct statx stx {};
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME | STATX_MTIME, &stx) != 0) {
        return std::nullopt;
    }
    const struct statx_timestamp* t = nullptr;
    // The mask tells which times were really filled in; asking for one does not guarantee it.
    if (stx.stx_mask & STATX_BTIME) {
        t = &stx.stx_btime;
    } else if (stx.stx_mask & STATX_MTIME) {
        t = &stx.stx_mtime;
    }
    // Times before 1970 are negative and cannot be held by the unsigned result.
    if (t == nullptr || t->tv_sec < 0) {
        return std::nullopt;
    }
    // For example, 5 s and 250000000 ns give 5250.
    return static_cast<std::uint64_t>(t->tv_sec) * 1000 + t->tv_nsec / 1000000;
}

// An empty result means the directory could not be read, which differs from an empty list:
// load_synced would drop each folder entry for an empty list, but changes none when the scan
// failed.
std::optional<std::vector<std::pair<std::string, std::uint64_t>>> scan_databases(const fs::path& databases) {
    std::error_code ec;
    fs::directory_iterator it(databases, ec);
    if (ec) {
        return std::nullopt;
    }
    std::vector<std::pair<std::string, std::uint64_t>> found;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) {
            return std::nullopt;
        }
        const fs::path& path = it->path();
        // Only the last extension counts, so a write-ahead file ending in ".duckdb.wal" is
        // skipped.
        if (path.extension() != ".duckdb") {
            continue;
        }
        const std::string stem = path.stem().string();
        std::error_code kind_ec;
        if (!names::is_valid_id(stem) || !fs::is_regular_file(path, kind_ec)) {
            continue;
        }
        found.emplace_back(stem, file_created_ms(path).value_or(names::now_ms()));
    }
    // A failed increment also turns the iterator into the end iterator, so the loop can finish
    // before its own check runs.
    if (ec) {
        return std::nullopt;
    }
    return found;
}

} // namespace workspace

// Different spellings of one path must reach the same mutex, so the key is made absolute, "." and
// ".." are folded and trailing slashes are cut. Symbolic links are not resolved.
WorkspaceStore::ManifestLock WorkspaceStore::lock_manifest(const fs::path& dir) {
    std::error_code ec;
    fs::path key = fs::absolute(dir, ec);
    key = (ec ? dir : key).lexically_normal();
    std::string text = key.string();
    while (text.size() > 1 && text.back() == '/') {
        text.pop_back();
    }
    auto& locks = manifest_locks();
    std::recursive_mutex* mutex = nullptr;
    {
        // Held only for the lookup. Waiting for the directory's own mutex happens after this
        // block, so a slow write in one workspace does not hold up the others.
        std::lock_guard guard(locks.mutex);
        auto& slot = locks.by_dir[text];
        if (!slot) {
            slot = std::make_unique<std::recursive_mutex>();
        }
        mutex = slot.get();
    }
    return ManifestLock(*mutex);
}

// A root that already exists is accepted, so this also opens an existing store.
Result<WorkspaceStore> WorkspaceStore::create(fs::path root) {
    std::error_code ec;
    fs::create_directories(root, ec);
    if (ec) {
        return fail(text::format("Cannot create workspaces folder {}: {}", root.string(), ec.message()));
    }
    return WorkspaceStore(std::move(root));
}

Result<fs::path> WorkspaceStore::dir(std::string_view id) const {
    // Checked before the id becomes part of a path.
    if (!names::is_valid_id(id)) {
        return fail(text::format("Invalid workspace id '{}'", id));
    }
    fs::path path = root_ / std::string(id);
    std::error_code ec;
    if (!fs::is_directory(path, ec)) {
        return fail(text::format("Workspace '{}' not found", id));
    }
    return path;
}

Result<std::vector<Workspace>> WorkspaceStore::list_workspaces() const {
    std::error_code ec;
    fs::directory_iterator it(root_, ec);
    if (ec) {
        return fail(text::format("Cannot read {}: {}", root_.string(), ec.message()));
    }
    std::vector<Workspace> out;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) {
            break;
        }
        const fs::path path = it->path();
        const std::string name = path.filename().string();
        std::error_code kind_ec;
        if (!names::is_valid_id(name) || !fs::is_directory(path, kind_ec)) {
            continue;
        }
        // A workspace that fails to load is left out, so it does not spoil the whole list. Loading
        // may also repair and rewrite a manifest, so listing is not a pure read.
        auto manifest = load_synced(path);
        if (manifest) {
            out.push_back(workspace::to_workspace(path, *manifest));
        }
    }
    stable_sort_by_lower_name(out, [](const Workspace& w) -> const std::string& { return w.name; });
    return out;
}

Result<Workspace> WorkspaceStore::get_workspace(std::string_view id) const {
    auto path = TRY(dir(id));
    auto manifest = TRY(load_synced(path));
    return workspace::to_workspace(path, manifest);
}

Result<Workspace> WorkspaceStore::create_workspace(std::string_view raw_name,
                                                   std::optional<std::string_view> raw_description) const {
    const std::string name(unicode::trim(raw_name));
    std::optional<std::string> description;
    if (raw_description) {
        std::string trimmed(unicode::trim(*raw_description));
        if (!trimmed.empty()) {
            description = std::move(trimmed);
        }
    }
    if (name.empty()) {
        return fail("Workspace name cannot be empty");
    }
    TRY(names::refuse_nul(name, "workspace name"));
    // The slug is both the id and the directory name, so two names with the same slug count as the
    // same workspace.
    const std::string id = names::slugify(name);
    if (id.empty()) {
        return fail(text::format("'{}' has no usable characters; use letters or numbers", name));
    }
    const fs::path path = root_ / id;
    const auto lock = lock_manifest(path);
    const auto exists_message = text::format("A workspace named '{}' already exists", name);
    std::error_code ec;
    if (fs::exists(path, ec)) {
        return fail(exists_message);
    }
    // Creating the directory itself must be the step that fails when another process created it
    // in the meantime, so two creates of one name never both succeed.
    fs::create_directories(root_, ec);
    // The outcome of creating the root is dropped; if the root is unusable, the next call fails
    // and reports it.
    ec.clear();
    if (!fs::create_directory(path, ec)) {
        // create_directory returns false without an error when the directory is already there, and
        // file_exists when something else has that name.
        if (!ec || ec == std::errc::file_exists) {
            return fail(exists_message);
        }
        return fail(text::format("Cannot create workspace folder: {}", ec.message()));
    }
    fs::create_directory(path / databases_dir, ec);
    if (ec) {
        return fail(text::format("Cannot create workspace folder: {}", ec.message()));
    }
    Manifest manifest;
    manifest.id = id;
    manifest.name = name;
    manifest.description = description;
    manifest.created_at = names::now_ms();
    manifest.modified_at = manifest.created_at;
    TRY(workspace::write_manifest(path, manifest));
    return workspace::to_workspace(path, manifest);
}

Result<> WorkspaceStore::delete_workspace(std::string_view id) const {
    auto path = TRY(dir(id));
    // Taken before the removal, so no load or update in this process works on the directory while
    // it disappears.
    const auto lock = lock_manifest(path);
    std::error_code ec;
    fs::remove_all(path, ec);
    if (ec) {
        return fail(text::format("Cannot delete workspace '{}': {}", id, ec.message()));
    }
    return {};
}

// Brings manifest and database files into line and returns the result. It holds the lock
// throughout, because cleaning up, setting aside a damaged file and rewriting must not overlap
// with another thread's update.
Result<Manifest> WorkspaceStore::load_synced(const fs::path& dir) const {
    const auto lock = lock_manifest(dir);
    const fs::path databases = dir / databases_dir;
    std::error_code ec;
    // Not create_directories: a workspace deleted while this read waited for the lock must not be
    // brought back as an empty directory.
    fs::create_directory(databases, ec);
    if (ec) {
        return fail(text::format("Cannot create {}: {}", databases.string(), ec.message()));
    }
    remove_stale_temporaries(dir);
    bool changed = false;
    const std::string dir_name = dir.filename().string();
    std::optional<Manifest> manifest;
    if (auto bytes = read_file(dir / manifest_file)) {
        manifest = workspace::parse_manifest(*bytes);
    }
    if (manifest) {
        // The directory name outranks the id in the file. This alone does not count as a change,
        // so it causes no write.
        manifest->id = dir_name;
    } else {
        // A manifest that is simply missing is created without a warning. One that exists but
        // could not be used is kept first, and an error from the check is treated as if it exists.
        if (std::error_code exists_ec; fs::exists(dir / manifest_file, exists_ec) || exists_ec) {
            // If the file cannot be moved away, the load ends here, so the rebuilt manifest never
            // replaces it.
            auto kept = TRY(keep_damaged_manifest(dir));
            logging::warn("workspace",
                          text::format("the manifest of {} could not be read; it was kept as {} and rebuilt "
                                       "from the database files",
                                       dir.string(), kept.string()));
        }
        manifest.emplace();
        manifest->id = dir_name;
        manifest->name = dir_name;
        manifest->created_at = workspace::file_created_ms(dir).value_or(names::now_ms());
        manifest->modified_at = names::now_ms();
        changed = true;
    }
    if (const auto scanned = workspace::scan_databases(databases)) {
        auto& folders = manifest->folders;
        const auto before = folders.size();
        // Drops entries whose database file is gone.
        std::erase_if(folders, [&](const FolderEntry& entry) {
            return std::none_of(scanned->begin(), scanned->end(),
                                [&](const auto& s) { return s.first == entry.id; });
        });
        // Compared before new files are added: entries a and b with files b and c shrink from 2 to
        // 1 here, though the final count is 2 again.
        changed = changed || folders.size() != before;
        for (const auto& [id, created] : *scanned) {
            const bool known = std::any_of(folders.begin(), folders.end(),
                                           [&](const FolderEntry& entry) { return entry.id == id; });
            if (!known) {
                // A file without an entry becomes a top-level folder that uses its id as its name
                // until it is renamed.
                folders.push_back(FolderEntry{id, id, created, std::nullopt});
                changed = true;
            }
        }
    }
    // An unchanged manifest is not written, so plain reads leave modified_at as it was.
    if (changed) {
        workspace::sort_folders(manifest->folders);
        manifest->modified_at = names::now_ms();
        TRY(workspace::write_manifest(dir, *manifest));
    }
    return *manifest;
}

Result<Manifest> WorkspaceStore::update_manifest(std::string_view id, const FolderChange& change) const {
    auto path = TRY(dir(id));
    // Held from the load to the write, so a change made by another thread in between cannot be
    // lost.
    const auto lock = lock_manifest(path);
    auto manifest = TRY(load_synced(path));
    // The callback edits the list in place, on entries that already match the files. Sorting
    // follows because it may have added or renamed folders.
    change(manifest.folders);
    workspace::sort_folders(manifest.folders);
    manifest.modified_at = names::now_ms();
    TRY(workspace::write_manifest(path, manifest));
    return manifest;
}
