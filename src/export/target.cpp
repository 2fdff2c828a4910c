#include "export/target.hpp"

#include <fcntl.h>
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

#include "base/logging.hpp"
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

// The records of temporary files: one file per temporary, named "{pid}-{seq}", holding its path.
constexpr std::string_view records_folder_name = ".export-temporaries";

struct RecordsFolder {
    std::mutex mutex;
    std::optional<fs::path> folder;
};

RecordsFolder& records_folder() {
    static RecordsFolder registry;
    return registry;
}

std::optional<fs::path> current_records_folder() {
    auto& registry = records_folder();
    std::lock_guard lock(registry.mutex);
    return registry.folder;
}

std::atomic<std::uint64_t> record_sequence{0};

// The process id a temporary's name carries: an export's ".{target}.{pid}-{ms}-{seq}.tmp", or a
// command's TO file ".quarn-export-{pid}-{ms}-{seq}.tmp".
std::optional<pid_t> temporary_name_owner(std::string_view name) {
    constexpr std::string_view command_prefix = ".quarn-export-";
    if (name.starts_with(command_prefix) && name.ends_with(".tmp")) {
        const std::string_view rest = name.substr(command_prefix.size());
        const std::size_t dash = rest.find('-');
        const std::string_view pid = rest.substr(0, dash);
        if (dash == std::string_view::npos || pid.empty() || pid.size() > 9 ||
            pid.find_first_not_of("0123456789") != std::string_view::npos) {
            return std::nullopt;
        }
        return static_cast<pid_t>(std::stol(std::string(pid)));
    }
    return temporary_owner(name);
}

bool write_whole(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t wrote = ::write(fd, bytes.data(), bytes.size());
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(wrote));
    }
    return true;
}

std::optional<std::string> read_whole(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        return std::nullopt;
    }
    std::string out;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0 || out.size() > 65536) {
            break;
        }
        out.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return out;
}

} // namespace

RecordedTemporary::RecordedTemporary(fs::path temporary) : temporary_(std::move(temporary)) {
    const auto folder = current_records_folder();
    if (!folder) {
        return;
    }
    std::error_code ec;
    fs::create_directories(*folder, ec);
    const fs::path record = *folder / text::format("{}-{}", static_cast<std::int64_t>(::getpid()),
                                                   record_sequence.fetch_add(1) + 1);
    const int fd = ::open(record.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        logging::warn("export", text::format("Could not record the temporary file {}", temporary_.string()));
        return;
    }
    // The record must be on disk before the file it names is made, or a kill could leave a file
    // that nothing names.
    const bool written = write_whole(fd, temporary_.native()) && ::fsync(fd) == 0;
    ::close(fd);
    if (!written) {
        remove_quietly(record);
        logging::warn("export", text::format("Could not record the temporary file {}", temporary_.string()));
        return;
    }
    record_ = record;
}

RecordedTemporary::~RecordedTemporary() {
    if (!record_.empty()) {
        remove_quietly(record_);
    }
}

void record_temporaries_in(const fs::path& data_dir) {
    const fs::path folder = data_dir / records_folder_name;
    {
        auto& registry = records_folder();
        std::lock_guard lock(registry.mutex);
        registry.folder = folder;
    }
    const std::string own = std::to_string(static_cast<std::int64_t>(::getpid())) + "-";
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().native();
        // This process's own records name files it may be writing right now.
        if (name.starts_with(own)) {
            continue;
        }
        const std::size_t dash = name.find('-');
        if (auto named = read_whole(it->path()); named && dash != std::string::npos) {
            const fs::path temporary(*named);
            // Only a file that carries the recording process's id in a temporary's name is removed,
            // whatever the record says: a record is never a way to remove anyone's other files.
            const auto owner = temporary_name_owner(temporary.filename().native());
            std::error_code status_ec;
            const auto status = fs::symlink_status(temporary, status_ec);
            if (temporary.is_absolute() && owner && std::to_string(*owner) == name.substr(0, dash) &&
                !status_ec && fs::is_regular_file(status)) {
                remove_quietly(temporary);
            }
        }
        remove_quietly(it->path());
    }
}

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
