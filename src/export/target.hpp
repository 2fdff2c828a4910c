#pragma once
// Where an export writes: the temporary file beside the target, and the checks on the target.
#include <filesystem>
#include <string_view>

namespace export_ {

// ".{name}.{pid}-{ms}-{seq}.tmp" beside the target. The sequence number keeps two exports of one
// process that start in the same millisecond apart.
std::filesystem::path temporary_path(const std::filesystem::path& target);

// Removes the file if it is there; a failure to remove it is of no interest to the caller.
void remove_quietly(const std::filesystem::path& path);

} // namespace export_
