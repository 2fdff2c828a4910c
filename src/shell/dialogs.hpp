#pragma once
// The dialog service: native open and save choosers and a message box, modal to the window.
#include <gtk/gtk.h>

#include "shell/bridge.hpp"

namespace shell::dialogs {

// Registers "dialog.open", "dialog.save" and "dialog.message" on the bridge.
void install(Bridge& bridge, GtkWindow* parent);

// A glob that matches the extension in any letter case, e.g. "csv" -> "*.[cC][sS][vV]".
std::string extension_pattern(std::string_view extension);

} // namespace shell::dialogs
