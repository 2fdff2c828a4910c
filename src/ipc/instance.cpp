#include "ipc/instance.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>
#include <utility>

#include "base/text.hpp"

namespace commands {

namespace {

// The holder's process id as it wrote it, or 0 when the file holds none.
long holder_of(int fd) {
    char buffer[32] = {};
    const ssize_t n = ::pread(fd, buffer, sizeof buffer - 1, 0);
    if (n <= 0) {
        return 0;
    }
    return std::strtol(buffer, nullptr, 10);
}

} // namespace

std::filesystem::path lock_file(const std::filesystem::path& data_dir) { return data_dir / ".instance.lock"; }

std::expected<DataFolderLock, DataFolderLock::Refusal>
DataFolderLock::acquire(const std::filesystem::path& data_dir) {
    std::error_code ec;
    std::filesystem::create_directories(data_dir, ec);
    if (ec) {
        return std::unexpected(
            Refusal{false, text::format("Cannot create {}: {}", data_dir.string(), ec.message())});
    }
    const std::filesystem::path path = lock_file(data_dir);
    // Close-on-exec: a restart re-executes the program, which takes the lock afresh, and the web
    // engine's helper processes must not keep it alive after the application ends.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0 && (errno == EACCES || errno == EROFS)) {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    }
    if (fd < 0) {
        return std::unexpected(Refusal{false, text::format("Cannot lock the data folder {}: {}",
                                                           data_dir.string(), std::strerror(errno))});
    }
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) {
            continue;
        }
        const int err = errno;
        const long holder = err == EWOULDBLOCK ? holder_of(fd) : 0;
        ::close(fd);
        if (err != EWOULDBLOCK) {
            return std::unexpected(Refusal{false, text::format("Cannot lock the data folder {}: {}",
                                                               data_dir.string(), std::strerror(err))});
        }
        const std::string who = holder > 0 ? text::format(" (process {})", holder) : std::string();
        return std::unexpected(Refusal{
            true,
            text::format("Tessra Analytics is already running on the data folder {}{}; close that copy first",
                         data_dir.string(), who)});
    }
    // The process id is only a hint for the message of a second copy; a read-only file keeps none.
    const std::string pid = std::to_string(static_cast<long>(::getpid())) + "\n";
    if (::ftruncate(fd, 0) == 0) {
        (void)!::pwrite(fd, pid.data(), pid.size(), 0);
    }
    return DataFolderLock(fd);
}

DataFolderLock& DataFolderLock::operator=(DataFolderLock&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

DataFolderLock::~DataFolderLock() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

} // namespace commands
