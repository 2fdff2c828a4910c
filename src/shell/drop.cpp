/*
 * Claims file drags that come from other applications before WebKit handles them and emits their
 * local paths to the page. GTK drives three signals in turn: drag-motion accepts the drag,
 * drag-drop asks for the URI list, and drag-data-received gets it asynchronously, then finishes
 * the drag. Each handler repeats the same test, and its early return leaves the remaining drags to
 * WebKit.
 */
#include "shell/drop.hpp"

#include <gtk/gtk.h>

namespace shell::drop {
namespace {

// Interning yields the same atom for the same string, so targets can be compared with ==.
GdkAtom uri_list() { return gdk_atom_intern_static_string("text/uri-list"); }

// A drag that started outside this application and carries file URIs. Drags that WebKit started
// itself (rows of the tree, fields of a pivot) have a source widget and are left to it.
bool is_external_file_drag(GdkDragContext* context) {
    if (gtk_drag_get_source_widget(context) != nullptr) {
        return false;
    }
    for (GList* t = gdk_drag_context_list_targets(context); t; t = t->next) {
        if (GDK_POINTER_TO_ATOM(t->data) == uri_list()) {
            return true;
        }
    }
    return false;
}

} // namespace

// Accepts null, which the selection yields when it holds no URIs. Escapes are decoded, so
// "a%20b.csv" in a file URI comes out as "a b.csv".
std::vector<std::string> local_paths(const char* const* uris) {
    std::vector<std::string> paths;
    for (const char* const* u = uris; u && *u; ++u) {
        gchar* path = g_filename_from_uri(*u, nullptr, nullptr);
        if (path) {
            paths.emplace_back(path);
            g_free(path);
        }
    }
    return paths;
}

void install(Bridge& bridge) {
    GtkWidget* view = GTK_WIDGET(bridge.view());
    g_signal_connect(view, "drag-motion",
                     G_CALLBACK(+[](GtkWidget*, GdkDragContext* context, gint, gint, guint time) -> gboolean {
                         if (!is_external_file_drag(context)) {
                             return FALSE;
                         }
                         gdk_drag_status(context, GDK_ACTION_COPY, time);
                         return TRUE;
                     }),
                     nullptr);
    g_signal_connect(
        view, "drag-drop",
        G_CALLBACK(+[](GtkWidget* widget, GdkDragContext* context, gint, gint, guint time) -> gboolean {
            if (!is_external_file_drag(context)) {
                return FALSE;
            }
            gtk_drag_get_data(widget, context, uri_list(), time);
            return TRUE;
        }),
        nullptr);
    g_signal_connect(view, "drag-data-received",
                     G_CALLBACK(+[](GtkWidget* widget, GdkDragContext* context, gint x, gint y,
                                    GtkSelectionData* data, guint, guint time, gpointer self) {
                         if (!is_external_file_drag(context)) {
                             return;
                         }
                         // This signal has no return value to claim it with, so its emission is
                         // stopped by hand; otherwise WebKit's own handler would process the same
                         // data.
                         g_signal_stop_emission_by_name(widget, "drag-data-received");
                         gchar** uris = gtk_selection_data_get_uris(data);
                         auto paths = local_paths(uris);
                         g_strfreev(uris);
                         // Success is reported only when a path was found, and FALSE tells the
                         // source not to delete its files.
                         gtk_drag_finish(context, !paths.empty(), FALSE, time);
                         if (paths.empty()) {
                             return;
                         }
                         static_cast<Bridge*>(self)->emit(
                             event_name, {{"paths", paths}, {"position", {{"x", x}, {"y", y}}}});
                     }),
                     &bridge);
}

} // namespace shell::drop
