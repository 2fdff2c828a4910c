#pragma once
// The updater service of the window: "updater.check", "updater.download", "updater.install" and
// "updater.download_and_install". Work runs on its own thread; progress reaches the page as the
// event "shell://update-progress" {id, event, data} ahead of the call's reply.
#include <filesystem>

#include "shell/bridge.hpp"
#include "shell/updater/client.hpp"

namespace shell::updater {

inline constexpr const char* progress_event = "shell://update-progress";

// The application's own settings: the build-time endpoint, key and version.
Settings app_settings();

void install(Bridge& bridge, const std::filesystem::path& executable, Settings settings = app_settings());

} // namespace shell::updater
