#pragma once
// The release manifest on the update server and the comparison with the running version.
//
// {"version": "1.2.0", "notes": "...", "pub_date": "2026-01-31T12:00:00Z",
//  "platforms": {"linux-x86_64": {"url": "https://...", "signature": "<base64 of the .minisig>"}}}
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace shell::updater {

inline constexpr std::string_view platform_key = "linux-x86_64";

struct Release {
    std::string version;
    std::optional<std::string> notes;
    std::optional<std::string> date;
    std::string url;
    std::string signature;
};

Result<Release> parse_manifest(std::string_view json_text);

// Semantic-version order ("1.10.0" > "1.9.2" > "1.9.2-rc.1"); a leading "v" is ignored.
// Fails on text that is not a version.
Result<int> compare_versions(std::string_view a, std::string_view b);

// Only https URLs are fetched.
bool is_https(std::string_view url);

} // namespace shell::updater
