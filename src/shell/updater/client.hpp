#pragma once
// Checking, downloading and installing releases. Everything here blocks: callers run it on a
// worker thread. Downloads go over https only, with certificate verification on.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "base/error.hpp"
#include "shell/updater/release.hpp"

namespace shell::updater {

struct Settings {
    std::string endpoint;        // https URL of the release manifest
    std::string public_key;      // Minisign public key (see minisign::parse_public_key)
    std::string current_version; // the running version
    std::string ca_file;         // empty: the system's authorities; tests name their own
};

struct Started {
    std::optional<std::uint64_t> content_length;
};
struct Chunk {
    std::uint64_t length;
};
struct Finished {};
using DownloadEvent = std::variant<Started, Chunk, Finished>;
using ProgressFn = std::function<void(const DownloadEvent&)>;

// The newer release the server offers, or nothing when the running version is current.
Result<std::optional<Release>> check(const Settings& settings);

// Downloads the release's package next to `executable` and verifies its signature; answers the
// path of the verified file. Reports Started, then one Chunk per piece received, then Finished.
Result<std::filesystem::path> download(const Settings& settings, const Release& release,
                                       const std::filesystem::path& executable, const ProgressFn& progress);

// Puts the verified package in place of the executable in one rename, so the program on disk is
// always either the old or the new one.
Result<void> install(const std::filesystem::path& package, const std::filesystem::path& executable);

} // namespace shell::updater
