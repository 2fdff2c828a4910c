#pragma once
// One process per data folder: two copies of the application on one folder would write the same
// manifests and staging file behind each other's backs. The process that holds the lock keeps it
// until it ends; the lock goes with the process, so a killed copy never leaves its folder locked.
#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <string>
#include <utility>

namespace commands {

class DataFolderLock {
  public:
    struct Refusal {
        // True when another process holds the folder; false when the lock could not be taken at all.
        bool busy = false;
        std::string message;
    };

    // Never waits: answers the lock, or why there is none.
    static std::expected<DataFolderLock, Refusal> acquire(const std::filesystem::path& data_dir);

    DataFolderLock(DataFolderLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    DataFolderLock& operator=(DataFolderLock&& other) noexcept;
    DataFolderLock(const DataFolderLock&) = delete;
    DataFolderLock& operator=(const DataFolderLock&) = delete;
    ~DataFolderLock();

  private:
    explicit DataFolderLock(int fd) : fd_(fd) {}
    int fd_ = -1;
};

// The file inside the data folder that carries the lock and the holder's process id.
std::filesystem::path lock_file(const std::filesystem::path& data_dir);

} // namespace commands
