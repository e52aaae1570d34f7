#pragma once
// What the host's logic needs from the platform's application object. The
// GTK layer implements it; tests use a fake. Main thread only, except
// state(), which is safe from any thread.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

#include "native/host/state.h"

namespace jb::host {

// The two combinations the quick-capture hotkey can be.
enum class HotkeyKey { kK, kL };

class App {
 public:
  virtual ~App() = default;

  virtual RuntimeState& state() = 0;
  virtual tl::expected<std::filesystem::path, std::string> data_dir() = 0;

  // Sends a host event to every listener: the page and the host's own
  // listeners. Failures are ignored. Never call with the state mutex held.
  virtual void emit(std::string_view event, const nlohmann::json& payload) = 0;

  // Registers a host-side listener for an event that emit() sends.
  virtual void listen(std::string event, std::function<void(const nlohmann::json&)> listener) = 0;

  // Show the window "main", leave the minimised state and take keyboard
  // focus, in that order; does nothing when there is no window.
  virtual void bring_main_forward() = 0;
  virtual bool has_main_window() = 0;

  virtual void open_website(std::string_view url) = 0;

  // Ends the event loop; the process exits with `exit_code`.
  virtual void quit(int exit_code) = 0;

  // Ends the event loop in the orderly way and starts the same executable
  // again with the same arguments. Returns at once.
  virtual void restart() = 0;

  // The platform's global-shortcut service.
  virtual void unregister_all_hotkeys() = 0;
  virtual tl::expected<void, std::string> register_hotkey(HotkeyKey key) = 0;
};

}  // namespace jb::host
