#include "native/host/gtk/global_hotkey.h"

#include <gdk/gdkx.h>
#include <keybinder.h>

namespace jb::host::gtk {
namespace {

// Command is not a modifier here; Control takes its place.
const char* keystring_for(HotkeyKey key) { return key == HotkeyKey::kK ? "<Ctrl><Shift>K" : "<Ctrl><Shift>L"; }
const char* description_for(HotkeyKey key) { return key == HotkeyKey::kK ? "Ctrl+Shift+K" : "Ctrl+Shift+L"; }

bool on_x11() {
  GdkDisplay* display = gdk_display_get_default();
  return display != nullptr && GDK_IS_X11_DISPLAY(display);
}

}  // namespace

GlobalHotkey::GlobalHotkey(std::function<void()> on_press) : on_press_(std::move(on_press)) {
  if (!on_x11()) return;
  keybinder_init();
  // Raw mode: the combination is the key's position plus the modifiers, not
  // the character it produces under them.
  keybinder_set_use_cooked_accelerators(FALSE);
}

GlobalHotkey::~GlobalHotkey() { unregister_all(); }

tl::expected<void, std::string> GlobalHotkey::register_key(HotkeyKey key) {
  if (!on_x11()) return tl::unexpected(std::string("global shortcuts need an X11 display"));
  const char* keystring = keystring_for(key);
  if (!keybinder_bind(keystring, &GlobalHotkey::on_key, this)) {
    return tl::unexpected(std::string(description_for(key)) + " could not be grabbed (another program may hold it)");
  }
  registered_ = keystring;
  return {};
}

void GlobalHotkey::unregister_all() {
  if (registered_ == nullptr) return;
  keybinder_unbind(registered_, &GlobalHotkey::on_key);
  registered_ = nullptr;
}

void GlobalHotkey::on_key(const char*, void* self) { static_cast<GlobalHotkey*>(self)->on_press_(); }

}  // namespace jb::host::gtk
