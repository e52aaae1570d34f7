#pragma once
// The application menu as a GtkMenuBar, built from the host's menu model.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

#include <tl/expected.hpp>

#include "native/host/app.h"

namespace jb::host::gtk {

// Builds the menu bar with its accelerators attached to `window`; standard
// edit commands act on `web_view`. Activations go to menu::handle_menu_event.
// `app` must outlive the widgets. Returns the (floating) menu bar widget.
tl::expected<GtkWidget*, std::string> create_menu_bar(App& app, GtkWindow* window, WebKitWebView* web_view);

}  // namespace jb::host::gtk
