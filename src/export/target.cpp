#include "export/target.hpp"

#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <system_error>

#include "base/names.hpp"
#include "base/text.hpp"

namespace export_ {

namespace {

std::atomic<std::uint64_t> temporary_sequence{0};

} // namespace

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

} // namespace export_
