/*
 * Turns page calls into GTK dialogs and answers each through its ReplyFn once the user responds.
 * The handlers registered by install read their options from the JSON arguments before returning,
 * so the arguments need not outlive the call. The ReplyFn does have to, so it is moved to the
 * heap, handed to the response signal as user data and freed by that handler. Cancelling a chooser
 * counts as success with a null value, so the page tells it apart by the value.
 */
#include "shell/dialogs.hpp"

#include <cctype>
#include <filesystem>
#include <memory>
#include <string>

namespace shell::dialogs {
namespace {

using nlohmann::json;

// Falls back when the key is absent, when its value is not a string, and when `args` is no object
// at all, since find then returns end(). An empty string that is present is returned as it is, not
// replaced.
std::string text_or(const json& args, const char* key, const std::string& fallback = {}) {
    auto it = args.find(key);
    return it != args.end() && it->is_string() ? it->get<std::string>() : fallback;
}

// Only a JSON true counts; the number 1 or the string "true" reads as false.
bool flag(const json& args, const char* key) {
    auto it = args.find(key);
    return it != args.end() && it->is_boolean() && it->get<bool>();
}

void add_filters(GtkFileChooser* chooser, const json& args) {
    auto it = args.find("filters");
    if (it == args.end() || !it->is_array()) {
        return;
    }
    for (const auto& f : *it) {
        if (!f.is_object()) {
            continue;
        }
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, text_or(f, "name").c_str());
        if (auto ext = f.find("extensions"); ext != f.end() && ext->is_array()) {
            for (const auto& e : *ext) {
                if (e.is_string()) {
                    gtk_file_filter_add_pattern(filter, extension_pattern(e.get<std::string>()).c_str());
                }
            }
        }
        gtk_file_chooser_add_filter(chooser, filter);
    }
}

// For "/data/q1.csv", when that is no directory, the folder becomes "/data"; saving then proposes
// the name "q1.csv", while opening selects the file. A bare "q1.csv" gives a save dialog its name
// and leaves an open dialog untouched.
void set_default_path(GtkFileChooser* chooser, const std::string& path, bool save) {
    if (path.empty()) {
        return;
    }
    std::filesystem::path p(path);
    std::error_code ec;
    if (std::filesystem::is_directory(p, ec)) {
        gtk_file_chooser_set_current_folder(chooser, p.c_str());
        return;
    }
    if (p.has_parent_path() && p.is_absolute()) {
        gtk_file_chooser_set_current_folder(chooser, p.parent_path().c_str());
    }
    if (save) {
        gtk_file_chooser_set_current_name(chooser, p.filename().c_str());
    } else if (p.is_absolute()) {
        gtk_file_chooser_set_filename(chooser, p.c_str());
    }
}

// Runs the chooser without blocking the main loop and answers once the user has decided.
void run_chooser(GtkFileChooserNative* native, bool multiple, commands::ReplyFn reply) {
    auto* done = new commands::ReplyFn(std::move(reply));
    g_signal_connect(native, "response",
                     G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer data) {
                         // Takes the ReplyFn back from the signal's user data, so it is deleted
                         // when the handler returns; the handler must therefore run just once per
                         // dialog.
                         std::unique_ptr<commands::ReplyFn> answer(static_cast<commands::ReplyFn*>(data));
                         auto* chooser = GTK_FILE_CHOOSER(dialog);
                         json value = nullptr;
                         if (response == GTK_RESPONSE_ACCEPT) {
                             bool many = gtk_file_chooser_get_select_multiple(chooser);
                             json paths = json::array();
                             GSList* names = gtk_file_chooser_get_filenames(chooser);
                             for (GSList* n = names; n; n = n->next) {
                                 paths.push_back(static_cast<char*>(n->data));
                                 g_free(n->data);
                             }
                             g_slist_free(names);
                             // The shape follows the chooser's mode, not the number picked: with
                             // multiple selection a single file still arrives as a one-element
                             // array, otherwise as a plain string.
                             if (many) {
                                 value = paths;
                             } else if (!paths.empty()) {
                                 value = paths.front();
                             }
                         }
                         (*answer)({true, value});
                         // A native chooser is no widget and has no container to release it; this
                         // drops the reference taken at creation.
                         g_object_unref(dialog);
                     }),
                     done);
    gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(native), multiple);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), TRUE);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
}

} // namespace

// Letters become two-case brackets and glob characters become one-character brackets that match
// them literally; the rest is copied. "mp3" gives "*.[mM][pP]3".
std::string extension_pattern(std::string_view extension) {
    std::string pattern = "*.";
    for (unsigned char c : extension) {
        if (std::isalpha(c)) {
            pattern += '[';
            pattern += static_cast<char>(std::tolower(c));
            pattern += static_cast<char>(std::toupper(c));
            pattern += ']';
        } else if (c == '*' || c == '?' || c == '[' || c == ']') {
            pattern += '[';
            pattern += static_cast<char>(c);
            pattern += ']';
        } else {
            pattern += static_cast<char>(c);
        }
    }
    return pattern;
}

// `parent` is captured as a bare pointer, so the window must still exist whenever one of these
// calls arrives.
void install(Bridge& bridge, GtkWindow* parent) {
    bridge.add_shell_call("dialog.open", [parent](const json& args, commands::ReplyFn reply) {
        bool directory = flag(args, "directory");
        GtkFileChooserNative* native = gtk_file_chooser_native_new(
            text_or(args, "title", directory ? "Choose a folder" : "Open").c_str(), parent,
            directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, "_Open",
            "_Cancel");
        add_filters(GTK_FILE_CHOOSER(native), args);
        set_default_path(GTK_FILE_CHOOSER(native), text_or(args, "defaultPath"), false);
        run_chooser(native, flag(args, "multiple"), std::move(reply));
    });
    bridge.add_shell_call("dialog.save", [parent](const json& args, commands::ReplyFn reply) {
        GtkFileChooserNative* native = gtk_file_chooser_native_new(
            text_or(args, "title", "Save").c_str(), parent, GTK_FILE_CHOOSER_ACTION_SAVE, "_Save", "_Cancel");
        gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(native), TRUE);
        add_filters(GTK_FILE_CHOOSER(native), args);
        set_default_path(GTK_FILE_CHOOSER(native), text_or(args, "defaultPath"), true);
        run_chooser(native, false, std::move(reply));
    });
    bridge.add_shell_call("dialog.message", [parent](const json& args, commands::ReplyFn reply) {
        std::string kind = text_or(args, "kind", "info");
        GtkMessageType type = kind == "error"     ? GTK_MESSAGE_ERROR
                              : kind == "warning" ? GTK_MESSAGE_WARNING
                                                  : GTK_MESSAGE_INFO;
        // The text goes through "%s" so that a percent sign in the page's message is printed
        // rather than read as a format.
        GtkWidget* dialog = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, type, GTK_BUTTONS_OK, "%s",
                                                   text_or(args, "message").c_str());
        std::string title = text_or(args, "title");
        if (!title.empty()) {
            gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
        }
        auto* done = new commands::ReplyFn(std::move(reply));
        g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint, gpointer data) {
                             std::unique_ptr<commands::ReplyFn> answer(static_cast<commands::ReplyFn*>(data));
                             // The box is closed before the page hears back; how it was dismissed
                             // is not reported, as the answer is null either way.
                             gtk_widget_destroy(GTK_WIDGET(d));
                             (*answer)({true, nullptr});
                         }),
                         done);
        gtk_widget_show(dialog);
    });
}

} // namespace shell::dialogs
