#include "shell/page_recovery.hpp"

#include <string>

#include "base/logging.hpp"
#include "base/text.hpp"
#include "shell/capabilities.hpp"

namespace shell {

bool PageReloadGuard::allow(Clock::time_point now) {
    const bool quick = last_reload_ && now - *last_reload_ < quick_page_death;
    quick_deaths_ = quick ? quick_deaths_ + 1 : 0;
    if (quick_deaths_ > quick_page_deaths_reloaded) {
        return false;
    }
    last_reload_ = now;
    return true;
}

namespace {

constexpr const char* recovery_key = "tessra-page-recovery";

struct Recovery {
    PageReloadGuard guard;
    std::string origin;
    std::string start_uri;
};

const char* death_of(WebKitWebProcessTerminationReason reason) {
    return reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "was ended for exceeding its memory limit"
                                                              : "crashed";
}

void reload(WebKitWebView* view, const Recovery& recovery) {
    // The route the auditor was on comes back with the page; a view that never showed one of the
    // application's pages gets the start page.
    const char* uri = webkit_web_view_get_uri(view);
    if (uri && same_origin(uri, recovery.origin)) {
        webkit_web_view_reload(view);
    } else {
        webkit_web_view_load_uri(view, recovery.start_uri.c_str());
    }
}

void on_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) {
        return;
    }
    auto* recovery = static_cast<Recovery*>(data);
    if (!recovery->guard.allow(PageReloadGuard::Clock::now())) {
        logging::warn("window",
                      text::format("the page's web process {} within {} seconds of loading the page, "
                                   "{} times in a row; the page is not loaded again",
                                   death_of(reason), quick_page_death.count(),
                                   quick_page_deaths_reloaded + 1));
        return;
    }
    logging::warn("window",
                  text::format("the page's web process {}; loading the page again", death_of(reason)));
    // Loaded from the loop rather than from inside WebKit's own handling of the dead process; a view
    // destroyed in between is left alone.
    auto* weak = new GWeakRef;
    g_weak_ref_init(weak, view);
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        +[](gpointer w) -> gboolean {
            if (auto* v = g_weak_ref_get(static_cast<GWeakRef*>(w))) {
                auto* view = WEBKIT_WEB_VIEW(v);
                reload(view, *static_cast<Recovery*>(g_object_get_data(G_OBJECT(view), recovery_key)));
                g_object_unref(v);
            }
            return G_SOURCE_REMOVE;
        },
        weak,
        +[](gpointer w) {
            g_weak_ref_clear(static_cast<GWeakRef*>(w));
            delete static_cast<GWeakRef*>(w);
        });
}

} // namespace

void recover_page_process(WebKitWebView* view, std::string_view origin, std::string_view start_uri) {
    // The view owns the state; its signal handlers are gone before it is freed.
    auto* recovery = new Recovery{{}, std::string(origin), std::string(start_uri)};
    g_object_set_data_full(
        G_OBJECT(view), recovery_key, recovery, +[](gpointer r) { delete static_cast<Recovery*>(r); });
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_terminated), recovery);
}

} // namespace shell
