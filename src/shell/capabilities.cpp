#include "shell/capabilities.hpp"

#include <algorithm>
#include <array>

namespace shell {
namespace {

// The dialog service's open, save and message dialogs, the process service's restart, and the
// updater. The file-system, notification and OS-information services get nothing.
constexpr std::array<std::string_view, 8> granted{
    "dialog.open",   "dialog.save",      "dialog.message",  "process.restart",
    "updater.check", "updater.download", "updater.install", "updater.download_and_install",
};

} // namespace

bool is_granted(std::string_view call) { return std::ranges::find(granted, call) != granted.end(); }

bool same_origin(std::string_view uri, std::string_view origin) {
    if (origin.empty() || !uri.starts_with(origin)) {
        return false;
    }
    if (uri.size() == origin.size()) {
        return true;
    }
    char next = uri[origin.size()];
    return next == '/' || next == '?' || next == '#';
}

} // namespace shell
