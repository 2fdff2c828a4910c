#pragma once
// The window's page runs in a web process of its own; when that process dies, the view stays blank
// until something loads a page into it again. The back end lives in this process and is untouched,
// so the page is simply loaded again, unless it keeps dying as soon as it is.
#include <chrono>
#include <optional>
#include <string_view>

#include <webkit2/webkit2.h>

namespace shell {

// A death within this time of the reload before it counts against the page. The page is on screen
// within a couple of seconds of a reload; one that dies within ten of them is dying of what it loads,
// not of a passing shortage of memory. One that lives longer has given the auditor back the workspace,
// so its next death is met as a fresh one.
inline constexpr std::chrono::seconds quick_page_death{10};
// Quick deaths in a row that are still met with a reload: three quick reloads cost the auditor
// half a minute at most before the window stops trying.
inline constexpr int quick_page_deaths_reloaded = 2;

// Decides at each death of the page's process whether the page is loaded again.
class PageReloadGuard {
  public:
    using Clock = std::chrono::steady_clock;

    // Whether to reload after a death at `now`; a reload it allows is taken to start at `now`.
    bool allow(Clock::time_point now);

  private:
    std::optional<Clock::time_point> last_reload_;
    int quick_deaths_ = 0;
};

// Loads the view's page again when its web process crashes or is ended for its memory, logging one
// warning each time. `start_uri` is loaded when the view had no page of the application to reload.
// A process ended through the API (by this program or by WebDriver) is left ended.
void recover_page_process(WebKitWebView* view, std::string_view origin, std::string_view start_uri);

} // namespace shell
