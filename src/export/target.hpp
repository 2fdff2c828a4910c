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
