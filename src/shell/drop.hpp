#pragma once
// Files dragged onto the window from the desktop reach the page as the event "shell://drag-drop"
// with {paths, position}; drags inside the page stay the page's own.
#include <string>
#include <vector>

#include "shell/bridge.hpp"

namespace shell::drop {

inline constexpr const char* event_name = "shell://drag-drop";

void install(Bridge& bridge);

// The local file paths among dropped URIs (others, such as web links, are skipped).
std::vector<std::string> local_paths(const char* const* uris);

} // namespace shell::drop
