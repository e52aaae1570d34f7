#pragma once
// The quick-capture hotkey: which combination a stored text selects, its
// registration, and the commands that read and change it.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

#include "native/host/app.h"

namespace jb::host {

struct HotkeyConfig {
  std::string shortcut;
  bool enabled = true;
  bool operator==(const HotkeyConfig&) const = default;
};

// Both keys are required; other keys are ignored.
tl::expected<HotkeyConfig, std::string> decode_hotkey_config(const nlohmann::json& value);
nlohmann::ordered_json hotkey_config_to_json(const HotkeyConfig& config);

// "CmdOrCtrl+Shift+K" exactly selects K; every other text selects L.
HotkeyKey hotkey_key_for(std::string_view shortcut);

namespace hotkey {
// Unregisters everything, then registers the selected combination when
// enabled. Error: "Hotkey register failed: " + the service's description.
tl::expected<void, std::string> apply_hotkey_config(App& app, std::string_view shortcut, bool enabled);
}  // namespace hotkey

// Records the outcome of a registration. A poisoned lock changes nothing.
void set_hotkey_runtime_status(App& app, bool available, std::optional<std::string> error);

// Turns hotkey_enabled off in the stored configuration after a failed
// registration, reporting on stderr.
void persist_hotkey_disabled(App& app, const std::string& error);

tl::expected<HotkeyConfig, std::string> get_hotkey_config(App& app);
tl::expected<void, std::string> set_hotkey_config(App& app, const HotkeyConfig& config);

// Registration again when the application is activated anew.
void reapply_hotkey_on_resume(App& app);

// The press handler: bring "main" forward, then emit "quick-capture".
void on_hotkey_pressed(App& app);

}  // namespace jb::host
