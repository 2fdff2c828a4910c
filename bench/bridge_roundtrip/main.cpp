// The page-to-back-end round trip through the window's bridge, against the same Dispatcher call
// made in-process, for a tiny reply (list_workspaces) and a grid page (500 rows x 20 text columns).
// Prints one ratio per case: bridge time / in-process time.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <string>
#include <unistd.h>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "base/allocator.hpp"
#include "ipc/commands.hpp"
#include "shell/bridge.hpp"
#include "shell/scheme.hpp"

namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

// Benchmarks run headless too: without a display, start a private Xvfb.
pid_t ensure_display() {
    // A display that is already set is used as it is. The 0 returned here, and when no pipe can be
    // made, tells main that there is no child to stop.
    if (std::getenv("DISPLAY")) {
        return 0;
    }
    int fds[2];
    if (pipe(fds) != 0) {
        return 0;
    }
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        // Xvfb picks a free display number itself and writes it to this descriptor once it accepts
        // connections, so the read below also waits for the server to be ready. The descriptor
        // stays open across exec because pipe() sets no close-on-exec flag.
        std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1600x1000x24", "-nolisten", "tcp",
               nullptr);
        _exit(127);
    }
    // The parent has to drop its own write end before reading. If the exec fails, the child's exit
    // then closes the last one and read returns 0 instead of blocking for good; DISPLAY stays
    // unset and gtk_init_check in main reports it.
    close(fds[1]);
    char buf[16] = {};
    ssize_t n = read(fds[0], buf, sizeof buf - 1);
    close(fds[0]);
    if (n > 0) {
        setenv("DISPLAY", (":" + std::string(buf, static_cast<size_t>(n - 1))).c_str(), 1);
    }
    return pid;
}

// Turns the callback form of dispatch into a blocking call. The callback may capture `done` by
// reference because future.get() holds this frame until the reply is set. The wait does not run
// the GTK main loop, so a command whose reply needed that loop would hang here.
commands::Reply call(commands::Dispatcher& d, const std::string& cmd, const Json& args) {
    std::promise<commands::Reply> done;
    auto future = done.get_future();
    d.dispatch(cmd, args.dump(), [&done](commands::Reply r) { done.set_value(std::move(r)); });
    return future.get();
}

// Total milliseconds for n calls made one after another, each dumping its arguments afresh.
// Replies are dropped unread, which is why main probes the grid query once before timing it.
double in_process_ms(commands::Dispatcher& d, const std::string& cmd, const Json& args, int n) {
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < n; ++i) {
        call(d, cmd, args);
    }
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// Runs the loop inside the page: every call goes through the bridge script, the message handler,
// the dispatcher, the main-thread reply and JSON parsing in the page. A refused call fails the run.
double bridge_ms(WebKitWebView* view, const std::string& cmd, const Json& args, int n) {
    // The clock starts and stops inside the page, so handing over this script and reporting its
    // end are not counted. Awaiting each call keeps one in flight at a time, as in in_process_ms,
    // and a rejected call ends the function with an error.
    const char* body = "const a = JSON.parse(args); const t0 = performance.now();"
                       "for (let i = 0; i < n; i++) await window.__TESSRA_IPC__.invoke(cmd, a);"
                       "return performance.now() - t0;";
    GVariantDict dict;
    // Each entry becomes a named parameter of the script body. The arguments travel as JSON text
    // and are parsed once, before the clock starts; the dictionary copies the strings, so the
    // temporary from dump() need not outlive its line.
    g_variant_dict_init(&dict, nullptr);
    g_variant_dict_insert(&dict, "n", "i", n);
    g_variant_dict_insert(&dict, "cmd", "s", cmd.c_str());
    g_variant_dict_insert(&dict, "args", "s", args.dump().c_str());
    // The completion callback writes here through a raw pointer, so this function must not return
    // before `done` is set. A time of -1 survives only if the page gave no result.
    struct Out {
        double ms = -1;
        bool done = false;
    } out;
    // The length of -1 marks a null-terminated body, and the null world name runs it in the page's
    // own script world, where it looks up the bridge object.
    webkit_web_view_call_async_javascript_function(
        view, body, -1, g_variant_dict_end(&dict), nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* o = static_cast<Out*>(data);
            GError* error = nullptr;
            JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source),
                                                                                result, &error);
            if (v) {
                o->ms = jsc_value_to_double(v);
                g_object_unref(v);
            } else {
                std::fprintf(stderr, "page error: %s\n", error ? error->message : "?");
                g_clear_error(&error);
            }
            o->done = true;
        },
        &out);
    // The completion callback arrives through the main context, so this thread must keep running
    // it; blocking on a future as call() does would deadlock.
    while (!out.done) {
        g_main_context_iteration(nullptr, TRUE);
    }
    // A call the bridge refused would time an error reply: the case has not run.
    if (out.ms < 0) {
        std::fprintf(stderr, "bench_bridge_roundtrip: %s failed in the page\n", cmd.c_str());
        std::exit(1);
    }
    return out.ms;
}

// Takes totals in milliseconds and prints microseconds per call: 50 ms over 2000 calls is 50 *
// 1000 / 2000 = 25.0. The ratio needs no division by n, since both sides must have made the same
// number of calls.
void report(const char* name, double inproc, double bridge, int n) {
    std::printf("bridge_roundtrip_%s in_process_us=%.1f bridge_us=%.1f ratio=%.2f\n", name, inproc * 1000 / n,
                bridge * 1000 / n, bridge / inproc);
}

} // namespace

int main() {
    // As the window program does.
    allocator::keep_reply_sized_blocks_in_heap();
    // Must come before gtk_init_check, which reads DISPLAY to open its connection.
    pid_t xvfb = ensure_display();
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fprintf(stderr, "bench_bridge_roundtrip: no display\n");
        return 1;
    }
    fs::path dir = fs::temp_directory_path() / ("tessra-bench-bridge-" + std::to_string(getpid()));
    auto state = commands::setup(dir);
    if (!state) {
        std::fprintf(stderr, "setup failed: %s\n", state.error().message.c_str());
        return 1;
    }

    WebKitWebContext* context = webkit_web_context_new_ephemeral();
    // The scheme belongs to the context, so it is registered before the view made from that
    // context loads the app's origin.
    shell::register_app_scheme(context);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    gtk_widget_show_all(window);
    auto bridge = shell::Bridge::create(view, shell::MainQueue::create(), std::string(shell::app_origin));
    // The dispatcher needs the bridge's sink and the bridge needs the dispatcher, so the link is
    // closed in a second step, before the page loads and can make calls.
    auto dispatcher = std::make_shared<commands::Dispatcher>(*state, bridge->sink());
    bridge->set_dispatcher(dispatcher);
    bool loaded = false;
    g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer flag) {
                         if (e == WEBKIT_LOAD_FINISHED) {
                             *static_cast<bool*>(flag) = true;
                         }
                     }),
                     &loaded);
    webkit_web_view_load_uri(view, (std::string(shell::app_origin) + "/").c_str());
    while (!loaded) {
        g_main_context_iteration(nullptr, TRUE);
    }

    bool failed = false;
    const int tiny_n = 2000;
    Json none = Json::object();
    // Warm-up runs with their times thrown away, so first-call costs on either side stay out of
    // the figures.
    in_process_ms(*dispatcher, "list_workspaces", none, 100);
    bridge_ms(view, "list_workspaces", none, 1000);
    // C++ leaves open which of the two measurements runs first, but they never overlap.
    report("tiny", in_process_ms(*dispatcher, "list_workspaces", none, tiny_n),
           bridge_ms(view, "list_workspaces", none, tiny_n), tiny_n);

    // A grid page: 500 rows of 20 text columns, fetched by the grid's own command.
    auto folder = call(*dispatcher, "create_folder",
                       {{"workspace_id", "workspace"}, {"name", "Bench"}, {"parent_id", nullptr}});
    Json columns = Json::array(), rows = Json::array();
    for (int c = 0; c < 20; ++c) {
        columns.push_back({{"name", "col_" + std::to_string(c)}, {"kind", "text"}});
    }
    // The rows travel as objects keyed by column name, as the interface sends them.
    for (int r = 0; r < 500; ++r) {
        Json row = Json::object();
        for (int c = 0; c < 20; ++c) {
            row["col_" + std::to_string(c)] =
                "cell " + std::to_string(r) + "/" + std::to_string(c) + " some text";
        }
        rows.push_back(row);
    }
    // If the folder was refused, the id is empty and the table call still goes out; the check on
    // folder.ok below reports the first failure.
    std::string folder_id = folder.ok ? folder.value.value("id", "") : "";
    auto table = call(*dispatcher, "create_table_from_rows",
                      {{"workspace_id", "workspace"},
                       {"folder_id", folder_id},
                       {"table_name", "grid"},
                       {"columns", columns},
                       {"rows", rows},
                       {"original_name", nullptr},
                       {"description", nullptr}});
    Json page = {{"workspace_id", "workspace"},
                 {"folder_id", folder_id},
                 {"table", "grid"},
                 {"query_model", {{"offset", 0}, {"limit", 500}}},
                 {"op_id", nullptr}};
    // A set-up that fails ends the benchmark with a failure: a case that cannot run must not pass.
    auto probe = table.ok ? call(*dispatcher, "execute_query", page) : table;
    // When the table was refused, `probe` holds that reply, so the message shows the earliest step
    // that failed: folder, table or query.
    if (!folder.ok || !probe.ok) {
        std::fprintf(stderr, "bench_bridge_roundtrip: grid page set-up failed: %s\n",
                     (folder.ok ? probe : folder).text.c_str());
        // Recorded rather than returned at once, so the shutdown and clean-up below still run.
        failed = true;
    } else if (Json shown = Json::parse(probe.text);
               shown["rows"].size() != 500 || shown["columns"].size() != 20) {
        std::fprintf(stderr, "bench_bridge_roundtrip: the grid page came back %zu x %zu, not 500 x 20\n",
                     shown["rows"].size(), shown["columns"].size());
        failed = true;
    } else {
        const int grid_n = 200;
        in_process_ms(*dispatcher, "execute_query", page, 20);
        bridge_ms(view, "execute_query", page, 20);
        report("grid_page", in_process_ms(*dispatcher, "execute_query", page, grid_n),
               bridge_ms(view, "execute_query", page, grid_n), grid_n);
    }

    // The state lives in `dir`, so it is shut down before the directory is removed. The error_code
    // overload keeps a failed removal from throwing.
    commands::shutdown(**state);
    std::error_code ec;
    fs::remove_all(dir, ec);
    // The test matters: kill with pid 0 would signal this whole process group, and with -1 every
    // process it may signal.
    if (xvfb > 0) {
        kill(xvfb, SIGTERM);
    }
    return failed ? 1 : 0;
}
