#pragma once
// The custom scheme that serves the embedded interface to the window.
#include <string_view>

#include <webkit2/webkit2.h>

namespace shell {

inline constexpr std::string_view app_scheme = "tessra";
inline constexpr std::string_view app_origin = "tessra://localhost";
// Sent with every page and file: only the application's own scripts run (no inline script, no
// script from elsewhere, no eval), nothing is loaded from another origin, and the page cannot be
// framed nor hold frames. Styles may also be inline, since the grid, the dialogs and the toasts write
// their own style elements as they draw.
inline constexpr std::string_view content_security_policy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; "
    "font-src 'self' data:; connect-src 'self'; worker-src 'self' blob:; frame-src 'none'; "
    "child-src 'none'; object-src 'none'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

// Registers the scheme on the context as secure (so pages get web storage and other secure-context
// features) and CORS-enabled (so module scripts load), serving the embedded files.
void register_app_scheme(WebKitWebContext* context);

} // namespace shell
