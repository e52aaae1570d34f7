#pragma once
// The application menu bar: its items as data, and what activating one does.
// The platform layer builds the widgets from application_menu().

#include <string>
#include <string_view>
#include <vector>

#include "native/host/app.h"

namespace jb::host::menu {

// Items that are the platform's predefined commands rather than our own.
enum class Standard { kNone, kSeparator, kCloseWindow, kUndo, kRedo, kCut, kCopy, kPaste, kSelectAll };

struct MenuItem {
  std::string id;           // empty for standard items
  std::string label;        // empty: the platform's label
  std::string accelerator;  // "CmdOrCtrl+N" notation; empty: none (standard items: the platform's)
  Standard standard = Standard::kNone;
};

struct Submenu {
  std::string title;
  std::vector<MenuItem> items;
};

// File, Edit, View, Help, in that order.
const std::vector<Submenu>& application_menu();

// Acts on an activated item id; unknown ids (the tray's included) are ignored.
void handle_menu_event(App& app, std::string_view id);

}  // namespace jb::host::menu
