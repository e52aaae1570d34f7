#pragma once
// The tray icon's menu as data, and what its items and clicks do. The
// platform layer builds the status-area icon from tray_menu().

#include <string>
#include <string_view>
#include <vector>

#include "native/host/app.h"

namespace jb::host::tray {

struct TrayItem {
  std::string id;  // empty for the separator
  std::string label;
};

// open, quick_note, separator, check_update, quit.
const std::vector<TrayItem>& tray_menu();

// Acts on an activated item id; unknown ids (the menu bar's included) are
// ignored.
void handle_tray_menu_event(App& app, std::string_view id);

enum class MouseButton { kLeft, kMiddle, kRight, kOther };

// A click (press or release) on the icon: the left button brings the main
// window forward; other buttons are ignored.
void handle_tray_click(App& app, MouseButton button);

}  // namespace jb::host::tray
