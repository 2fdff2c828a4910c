#pragma once
// Where an export writes: the temporary file beside the target, and the checks on the target.
#include <filesystem>
#include <string_view>

#include "base/error.hpp"

namespace export_ {

// ".{name}.{pid}-{ms}-{seq}.tmp" beside the target. The sequence number keeps two exports of one
// process that start in the same millisecond apart.
std::filesystem::path temporary_path(const std::filesystem::path& target);

// Removes the temporary files in the folder that a process which no longer runs left behind when it
// was killed half-way through an export; the process id in their names tells whose they are.
void remove_abandoned_temporaries(const std::filesystem::path& folder);

// Names a temporary file in the data folder for as long as it may exist, so that the next start
// removes it when the process is killed before it is moved onto its target or removed. The record
// goes when the object does; the file itself is the caller's to move or remove before that.
class RecordedTemporary {
  public:
    explicit RecordedTemporary(std::filesystem::path temporary);
    ~RecordedTemporary();
    RecordedTemporary(const RecordedTemporary&) = delete;
    RecordedTemporary& operator=(const RecordedTemporary&) = delete;

    const std::filesystem::path& path() const { return temporary_; }

  private:
    std::filesystem::path temporary_;
    std::filesystem::path record_; // empty when nothing was recorded
};

// Keeps the records of temporary files in `data_dir` from now on, and removes the temporary files
// that the records of an earlier process name, with their records. Called at start-up, while this
// process holds the data folder, so every other process's record is a leftover of a killed run.
void record_temporaries_in(const std::filesystem::path& data_dir);

// Removes the file if it is there; a failure to remove it is of no interest to the caller.
void remove_quietly(const std::filesystem::path& path);

// Registers the application's data folder, whose files no export may replace.
void protect_data_folder(const std::filesystem::path& data_dir);

// Refuses a target that is one of the application's own files, however it is reached: through
// "..", a symbolic link, or a hard link. Those are the manifests, databases and write-ahead files
// wherever they lie, and every file of a registered data folder except what commands write beside
// a workspace's databases. `shown` is the target as the user gave it, for the message.
Result<> refuse_application_file(const std::filesystem::path& target, std::string_view shown);

} // namespace export_
