/*
 * Holds the application menu as static data and turns an activated item id into an action. Items
 * with an empty id and a Standard value are platform commands, and separators are kSeparator
 * entries. handle_menu_event maps known ids to emitted event names, sends "docs" and "support" to
 * the website, and ignores every other id.
 */
#include "native/host/menu.h"

#include "native/host/build_settings.h"

namespace jb::host::menu {

const std::vector<Submenu>& application_menu() {
  // A function-local static, built on the first call and shared by reference afterwards.
  static const std::vector<Submenu> kMenu = {
      {"File",
       {
           {"new_note", "New Note", "CmdOrCtrl+N"},
           {"export", "Export Notebook...", ""},
           {"", "", "", Standard::kSeparator},
           {"preferences", "Preferences...", "CmdOrCtrl+,"},
           {"", "", "", Standard::kSeparator},
           {"", "Close Window", "", Standard::kCloseWindow},
       }},
      {"Edit",
       {
           {"", "", "", Standard::kUndo},
           {"", "", "", Standard::kRedo},
           {"", "", "", Standard::kSeparator},
           {"", "", "", Standard::kCut},
           {"", "", "", Standard::kCopy},
           {"", "", "", Standard::kPaste},
           {"", "", "", Standard::kSelectAll},
       }},
      {"View",
       {
           {"toggle_sidebar", "Toggle Sidebar", "CmdOrCtrl+\\"},
           {"", "", "", Standard::kSeparator},
           {"reload", "Reload", "CmdOrCtrl+R"},
       }},
      {"Help",
       {
           {"check_update", "Check for Updates", ""},
           {"", "", "", Standard::kSeparator},
           {"docs", "Documentation", ""},
           {"support", "Support", ""},
       }},
  };
  return kMenu;
}

void handle_menu_event(App& app, std::string_view id) {
  // Item id to event name. Most names follow the "menu-" pattern, but "check_update" emits
  // "update-check-requested".
  static constexpr std::pair<std::string_view, std::string_view> kEvents[] = {
      {"new_note", "menu-new-note"},
      {"export", "menu-export"},
      {"preferences", "menu-preferences"},
      {"toggle_sidebar", "menu-toggle-sidebar"},
      {"reload", "menu-reload"},
      {"check_update", "update-check-requested"},
  };
  for (const auto& [item, event] : kEvents) {
    // Returns at the first match, so only one event is emitted per activation.
    if (id == item) return app.emit(event, nullptr);
  }
  // Both Help items open the same address.
  if (id == "docs" || id == "support") app.open_website(kProductWebsite);
}

}  // namespace jb::host::menu
