#pragma once
// Which shell services the window's pages may call. Application commands need no grant; shell
// services are refused unless listed here, even when the service itself exists.
#include <string_view>

namespace shell {

// A shell call is addressed from the page as "shell:<service>.<call>", e.g. "shell:dialog.open".
inline constexpr std::string_view shell_call_prefix = "shell:";

bool is_granted(std::string_view call);

// True when `uri` belongs to `origin` ("scheme://host[:port]"): the same origin followed by a path,
// a query, a fragment or nothing.
bool same_origin(std::string_view uri, std::string_view origin);

} // namespace shell
