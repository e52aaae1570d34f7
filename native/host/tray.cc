/*
 * Holds the tray menu as a static list built on first call and maps menu ids and icon clicks onto
 * App actions; an unmatched id or a non-left button does nothing.
 */
#include "native/host/tray.h"

namespace jb::host::tray {

const std::vector<TrayItem>& tray_menu() {
  static const std::vector<TrayItem> kMenu = {
      {"open", "Open"},
      {"quick_note", "Quick Note"},
      {"", ""},
      {"check_update", "Check for Updates"},
      {"quit", "Quit"},
  };
  return kMenu;
}

void handle_tray_menu_event(App& app, std::string_view id) {
  if (id == "open") {
    app.bring_main_forward();
  } else if (id == "quick_note") {
    // Without a main window neither the focus change nor the quick-capture event happens.
    if (!app.has_main_window()) return;
    app.bring_main_forward();
    app.emit("quick-capture", nullptr);
  } else if (id == "check_update") {
    app.emit("update-check-requested", nullptr);
  } else if (id == "quit") {
    app.quit(0);
  }
}

void handle_tray_click(App& app, MouseButton button) {
  if (button == MouseButton::kLeft) app.bring_main_forward();
}

}  // namespace jb::host::tray
