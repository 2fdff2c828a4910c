#include "shell/app.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "base/allocator.hpp"
#include "base/logging.hpp"
#include "ipc/commands.hpp"
#include "ipc/instance.hpp"
#include "shell/bridge.hpp"
#include "shell/capabilities.hpp"
#include "shell/config.hpp"
#include "shell/dialogs.hpp"
#include "shell/drop.hpp"
#include "shell/page_recovery.hpp"
#include "shell/scheme.hpp"
#include "shell/single_window.hpp"
#include "shell/updater_service.hpp"

namespace shell {
namespace {

constexpr int window_width = 1280;
constexpr int window_height = 800;
constexpr int min_width = 960;
constexpr int min_height = 600;

struct Options {
    bool automation = false;
};

Options parse_options(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--automation") {
            o.automation = true;
        }
    }
    return o;
}

// The executable's own path, taken before an update can replace the file behind it.
std::string executable_path() {
    std::vector<char> buf(4096);
    ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    return n > 0 ? std::string(buf.data(), static_cast<size_t>(n)) : std::string();
}

std::string page_origin() { return std::string(config::dev_server ? config::dev_server_origin : app_origin); }

WebKitWebContext* make_context(const std::filesystem::path& data_dir, bool automation) {
    // Web storage (the interface's "wyl:" keys) lives under the application's data folder.
    std::string data = (data_dir / "webkit").string();
    std::string cache =
        (std::filesystem::path(g_get_user_cache_dir()) / std::string(config::identifier) / "webkit").string();
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
        "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
    WebKitMemoryPressureSettings* pressure = page_memory_pressure();
    auto* context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", manager,
                                                    "memory-pressure-settings", pressure, nullptr));
    webkit_memory_pressure_settings_free(pressure);
    g_object_unref(manager);
    // One page that lives all day and loads nothing from the web: no page or resource caches to fill.
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    register_app_scheme(context);
    webkit_web_context_set_automation_allowed(context, automation);
    return context;
}

// Navigation stays on the application's pages; links elsewhere and new windows are refused.
gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                       gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        return FALSE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (uri && same_origin(uri, page_origin())) {
        webkit_policy_decision_use(decision);
    } else {
        webkit_policy_decision_ignore(decision);
    }
    return TRUE;
}

struct Window {
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
};

Window make_window(WebKitWebContext* context, bool automation) {
    Window w;
    w.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_widget_set_name(w.window, "main");
    gtk_window_set_role(GTK_WINDOW(w.window), "main");
    gtk_window_set_title(GTK_WINDOW(w.window), std::string(config::product_name).c_str());
    gtk_window_set_default_size(GTK_WINDOW(w.window), window_width, window_height);
    GdkGeometry hints{};
    hints.min_width = min_width;
    hints.min_height = min_height;
    gtk_window_set_geometry_hints(GTK_WINDOW(w.window), nullptr, &hints, GDK_HINT_MIN_SIZE);

    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_developer_extras(settings, config::dev_server);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    w.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings,
                                          "is-controlled-by-automation", automation, nullptr));
    g_object_unref(settings);
    g_signal_connect(w.view, "decide-policy", G_CALLBACK(decide_policy), nullptr);
    g_signal_connect(
        w.view, "create",
        G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*) -> GtkWidget* { return nullptr; }), nullptr);
    // A page (or WebDriver) closing the view closes the window, which ends the event loop.
    g_signal_connect_swapped(w.view, "close", G_CALLBACK(gtk_widget_destroy), w.window);
    g_signal_connect(w.window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_container_add(GTK_CONTAINER(w.window), GTK_WIDGET(w.view));
    return w;
}

void allow_automation(WebKitWebContext* context, WebKitWebView* view) {
    g_signal_connect(context, "automation-started",
                     G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer view) {
                         WebKitApplicationInfo* info = webkit_application_info_new();
                         webkit_application_info_set_name(info, std::string(config::product_name).c_str());
                         webkit_automation_session_set_application_info(session, info);
                         webkit_application_info_unref(info);
                         g_signal_connect(
                             session, "create-web-view",
                             G_CALLBACK(+[](WebKitAutomationSession*, gpointer v) -> WebKitWebView* {
                                 return WEBKIT_WEB_VIEW(v);
                             }),
                             view);
                     }),
                     view);
}

bool restart_requested = false;

void install_restart(Bridge& bridge, GtkWidget* window) {
    bridge.add_shell_call("process.restart", [window](const nlohmann::json&, commands::ReplyFn) {
        // No reply: the page goes away with the process. The exit step runs before the re-exec.
        // The window is closed from the loop, not from inside the web view's own message handler.
        restart_requested = true;
        g_idle_add(
            +[](gpointer w) -> gboolean {
                gtk_widget_destroy(GTK_WIDGET(w));
                return G_SOURCE_REMOVE;
            },
            window);
    });
}

// Window tests run their own release server on loopback with their own certificate authority;
// only a window under automation listens to them, so a shipped launch always asks the real server.
updater::Settings updater_settings(bool automation) {
    updater::Settings settings = updater::app_settings();
    if (!automation) {
        return settings;
    }
    if (const char* endpoint = std::getenv("TESSRA_TEST_UPDATER_ENDPOINT")) {
        settings.endpoint = endpoint;
    }
    if (const char* ca = std::getenv("TESSRA_TEST_UPDATER_CA")) {
        settings.ca_file = ca;
    }
    return settings;
}

// The data folder for this process alone. When another copy holds it, that copy is asked to bring
// its window to the front; one that is just ending lets go of the folder within moments, so the
// lock is tried again for a while before this copy gives up.
std::optional<commands::DataFolderLock> hold_data_folder(const std::filesystem::path& data_dir, int& status) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
        auto lock = commands::DataFolderLock::acquire(data_dir);
        if (lock) {
            return std::move(*lock);
        }
        if (!lock.error().busy) {
            std::fprintf(stderr, "Failed to setup app: %s\n", lock.error().message.c_str());
            status = EXIT_FAILURE;
            return std::nullopt;
        }
        if (present_running_window(data_dir)) {
            std::fprintf(stderr, "%s is already running; its window was brought to the front\n",
                         std::string(config::product_name).c_str());
            status = EXIT_SUCCESS;
            return std::nullopt;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            std::fprintf(stderr, "%s\n", lock.error().message.c_str());
            status = EXIT_FAILURE;
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
}

} // namespace

WebKitMemoryPressureSettings* page_memory_pressure() {
    WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_memory_limit(pressure, page_memory_limit_mb);
    // Each threshold must stay below the next one as it is set: strict first, from its default of 0.5.
    webkit_memory_pressure_settings_set_strict_threshold(pressure, 0.7);
    webkit_memory_pressure_settings_set_conservative_threshold(pressure, 0.5);
    webkit_memory_pressure_settings_set_kill_threshold(pressure, 0);
    webkit_memory_pressure_settings_set_poll_interval(pressure, 5);
    return pressure;
}

int run(int argc, char** argv) {
    allocator::keep_reply_sized_blocks_in_heap();
    const Options options = parse_options(argc, argv);
    const std::string self = executable_path();
    // A restart re-executes with the arguments as given, before GTK took its own out of them.
    std::vector<std::string> args(argv, argv + argc);
    auto folder = commands::app_data_dir();
    std::filesystem::path data_dir = folder ? *folder : std::filesystem::path();
    // Before the window system: a second copy needs none to hand over to the first.
    std::optional<commands::DataFolderLock> lock;
    if (folder) {
        int status = EXIT_SUCCESS;
        lock = hold_data_folder(data_dir, status);
        if (!lock) {
            return status;
        }
    }
    logging::set_sink([](std::string_view target, std::string_view message) {
        std::fprintf(stderr, "warning: %.*s: %.*s\n", static_cast<int>(target.size()), target.data(),
                     static_cast<int>(message.size()), message.data());
    });
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "Failed to start the window system\n");
        return EXIT_FAILURE;
    }

    WebKitWebContext* context = make_context(data_dir, options.automation);
    Window w = make_window(context, options.automation);
    if (options.automation) {
        allow_automation(context, w.view);
    }
    auto queue = MainQueue::create();
    auto bridge = Bridge::create(w.view, queue, page_origin());
    dialogs::install(*bridge, GTK_WINDOW(w.window));
    drop::install(*bridge);
    install_restart(*bridge, w.window);
    updater::install(*bridge, self, updater_settings(options.automation));
    const std::string start = page_origin() + "/";
    recover_page_process(w.view, page_origin(), start);
    webkit_web_view_load_uri(w.view, start.c_str());
    gtk_widget_show_all(w.window);

    // The setup step runs after the window exists and before the loop delivers any message.
    if (!folder) {
        std::fprintf(stderr, "Failed to setup app: %s\n", folder.error().message.c_str());
        return EXIT_FAILURE;
    }
    auto state = commands::setup(data_dir);
    if (!state) {
        std::fprintf(stderr, "Failed to setup app: %s\n", state.error().message.c_str());
        return EXIT_FAILURE;
    }
    bridge->set_dispatcher(std::make_shared<commands::Dispatcher>(*state, bridge->sink()));
    auto presenter = WindowPresenter::listen(data_dir, GTK_WINDOW(w.window));

    gtk_main();
    // From here a second copy waits for the folder instead of asking this one for a window.
    presenter.reset();

    // Exit: checkpoint and close every cached database; running work is not waited for.
    commands::shutdown(**state);
    if (restart_requested && !self.empty()) {
        std::vector<char*> exec_args;
        for (auto& a : args) {
            exec_args.push_back(a.data());
        }
        exec_args.push_back(nullptr);
        execv(self.c_str(), exec_args.data());
        std::perror("restart");
        return EXIT_FAILURE;
    }
    return EXIT_SUCCESS;
}

} // namespace shell
