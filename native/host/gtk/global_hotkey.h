#pragma once
// The system-wide shortcut service on X11 (keybinder). The press handler is
// fixed when the service is made; releases are never delivered.

#include <functional>
#include <string>

#include <tl/expected.hpp>

#include "native/host/app.h"

namespace jb::host::gtk {

class GlobalHotkey {
 public:
  explicit GlobalHotkey(std::function<void()> on_press);
  ~GlobalHotkey();
  GlobalHotkey(const GlobalHotkey&) = delete;
  GlobalHotkey& operator=(const GlobalHotkey&) = delete;

  // Fails without an X11 display or when the X server refuses the grab
  // (another program holds the combination).
  tl::expected<void, std::string> register_key(HotkeyKey key);
  void unregister_all();

 private:
  static void on_key(const char* keystring, void* self);
  std::function<void()> on_press_;
  const char* registered_ = nullptr;  // keybinder key string, or null
};

}  // namespace jb::host::gtk
