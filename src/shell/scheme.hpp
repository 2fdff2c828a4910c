#pragma once
// The custom scheme that serves the embedded interface to the window.
#include <string_view>

#include <webkit2/webkit2.h>

namespace shell {

inline constexpr std::string_view app_scheme = "tessra";
inline constexpr std::string_view app_origin = "tessra://localhost";

// Registers the scheme on the context as secure (so pages get web storage and other secure-context
// features) and CORS-enabled (so module scripts load), serving the embedded files.
void register_app_scheme(WebKitWebContext* context);

} // namespace shell
