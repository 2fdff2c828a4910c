#include "export/target.hpp"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/names.hpp"
#include "base/text.hpp"

namespace export_ {

namespace {

std::atomic<std::uint64_t> temporary_sequence{0};

namespace fs = std::filesystem;

struct ProtectedFolders {
    std::mutex mutex;
    std::vector<fs::path> folders;
};

ProtectedFolders& protected_folders() {
    static ProtectedFolders registry;
    return registry;
}

std::vector<fs::path> protected_snapshot() {
    auto& registry = protected_folders();
    std::lock_guard lock(registry.mutex);
    return registry.folders;
}

bool ends_with_ci(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() &&
           names::equal_ignore_ascii_case(text.substr(text.size() - suffix.size()), suffix);
}

// A workspace manifest (with its temporary and kept damaged copies), a database of a folder or
// of staging, or an engine write-ahead file.
bool own_kind(std::string_view name) {
    return names::equal_ignore_ascii_case(name, ".manifest.json") ||
           (name.size() > 15 && names::equal_ignore_ascii_case(name.substr(0, 15), ".manifest.json.")) ||
           ends_with_ci(name, ".duckdb") || ends_with_ci(name, ".duckdb.wal");
}

// Inside a data folder only the files beside a workspace's databases are the user's: a relative TO
// file lands there.
bool own_place(const fs::path& location, const std::vector<fs::path>& folders) {
    if (own_kind(location.filename().string())) {
        return true;
    }
    for (const auto& folder : folders) {
        const fs::path relative = location.lexically_relative(folder);
        if (relative.empty() || *relative.begin() == "..") {
            continue;
        }
        std::vector<fs::path> parts(relative.begin(), relative.end());
        const bool beside_databases =
            parts.size() == 4 && parts[0] == "workspaces" && parts[2] == "databases";
        if (!beside_databases) {
            return true;
        }
    }
    return false;
}

// A file with more than one name may be reached under a harmless one: its identity decides.
bool links_to_own_file(const fs::path& target, const std::vector<fs::path>& folders) {
    struct stat st {};
    if (::stat(target.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink < 2) {
        return false;
    }
    for (const auto& folder : folders) {
        std::error_code ec;
        for (fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec),
             end;
             !ec && it != end; it.increment(ec)) {
            struct stat other {};
            if (::lstat(it->path().c_str(), &other) == 0 && S_ISREG(other.st_mode) &&
                other.st_dev == st.st_dev && other.st_ino == st.st_ino && own_place(it->path(), folders)) {
                return true;
            }
        }
    }
    return false;
}

// The process id of a name made by temporary_path: ".{target}.{pid}-{ms}-{seq}.tmp".
std::optional<pid_t> temporary_owner(std::string_view name) {
    if (!name.starts_with('.') || !name.ends_with(".tmp")) {
        return std::nullopt;
    }
    const std::string_view stem = name.substr(0, name.size() - 4);
    std::size_t dash2 = stem.rfind('-');
    if (dash2 == std::string_view::npos || dash2 == 0) {
        return std::nullopt;
    }
    const std::size_t dash1 = stem.rfind('-', dash2 - 1);
    const std::size_t dot = dash1 == std::string_view::npos ? dash1 : stem.rfind('.', dash1);
    if (dot == std::string_view::npos || dot == 0) {
        return std::nullopt;
    }
    auto digits = [](std::string_view part) {
        return !part.empty() && part.find_first_not_of("0123456789") == std::string_view::npos;
    };
    const std::string_view pid = stem.substr(dot + 1, dash1 - dot - 1);
    if (!digits(pid) || !digits(stem.substr(dash1 + 1, dash2 - dash1 - 1)) ||
        !digits(stem.substr(dash2 + 1)) || pid.size() > 9) {
        return std::nullopt;
    }
    return static_cast<pid_t>(std::stol(std::string(pid)));
}

} // namespace

void remove_abandoned_temporaries(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        const auto owner = temporary_owner(it->path().filename().native());
        if (!owner || *owner <= 0 || *owner == ::getpid()) {
            continue;
        }
        // Only a process that is certainly gone gives up its files; one that runs under another
        // user answers EPERM and keeps them.
        if (::kill(*owner, 0) != 0 && errno == ESRCH && it->is_regular_file(ec)) {
            remove_quietly(it->path());
        }
    }
}

std::filesystem::path temporary_path(const std::filesystem::path& target) {
    const std::string name =
        text::format(".{}.{}-{}-{}.tmp", target.filename().string(), static_cast<std::int64_t>(::getpid()),
                     names::now_ms(), temporary_sequence.fetch_add(1) + 1);
    return target.parent_path() / name;
}

void remove_quietly(const std::filesystem::path& path) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
}

void protect_data_folder(const fs::path& data_dir) {
    std::error_code ec;
    fs::path canonical = fs::weakly_canonical(data_dir, ec);
    if (ec) {
        canonical = data_dir.lexically_normal();
    }
    auto& registry = protected_folders();
    std::lock_guard lock(registry.mutex);
    for (const auto& known : registry.folders) {
        if (known == canonical) {
            return;
        }
    }
    registry.folders.push_back(std::move(canonical));
}

Result<> refuse_application_file(const fs::path& target, std::string_view shown) {
    const std::vector<fs::path> folders = protected_snapshot();
    std::error_code ec;
    // The rename that ends an export replaces the name in its folder; reading an APPEND target, or
    // an engine that writes in place, follows the name to the file it resolves to. Both must be
    // the user's.
    fs::path parent =
        fs::weakly_canonical(target.parent_path().empty() ? fs::path(".") : target.parent_path(), ec);
    const fs::path named = ec ? target.lexically_normal() : parent / target.filename();
    const fs::path resolved = fs::weakly_canonical(target, ec);
    const bool own = own_place(named, folders) || (!ec && own_place(resolved, folders)) ||
                     links_to_own_file(target, folders);
    if (own) {
        return fail(text::format("Export target '{}' is not a valid output file: it would replace one of the "
                                 "application's own files",
                                 shown));
    }
    return {};
}

} // namespace export_
