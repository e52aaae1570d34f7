/*
 * Reads, stores and applies the quick-capture hotkey. The shortcut and the enabled flag live in
 * AppConfig in the data directory, while availability and the last error live in the app's locked
 * runtime state. Applying always unregisters every hotkey before registering one of two keys. When
 * registration fails, the stored enabled flag is turned off, so reapply_hotkey_on_resume skips it
 * afterwards.
 */
#include "native/host/hotkey.h"

#include "native/common/log.h"
#include "native/host/config.h"
#include "native/host/paths.h"

namespace jb::host {

// Checks in a fixed order: object, presence of `shortcut`, presence of `enabled`, then the types.
// So {"enabled": 1} reports the missing shortcut rather than the bad type.
tl::expected<HotkeyConfig, std::string> decode_hotkey_config(const nlohmann::json& value) {
  if (!value.is_object()) return tl::unexpected(std::string("expected an object"));
  const auto shortcut = value.find("shortcut");
  const auto enabled = value.find("enabled");
  if (shortcut == value.end()) return tl::unexpected(std::string("missing field `shortcut`"));
  if (enabled == value.end()) return tl::unexpected(std::string("missing field `enabled`"));
  if (!shortcut->is_string()) return tl::unexpected(std::string("invalid type for `shortcut`: expected a string"));
  if (!enabled->is_boolean()) return tl::unexpected(std::string("invalid type for `enabled`: expected a boolean"));
  return HotkeyConfig{shortcut->get<std::string>(), enabled->get<bool>()};
}

// ordered_json keeps `shortcut` before `enabled` in the output.
nlohmann::ordered_json hotkey_config_to_json(const HotkeyConfig& config) {
  nlohmann::ordered_json json = nlohmann::ordered_json::object();
  json["shortcut"] = config.shortcut;
  json["enabled"] = config.enabled;
  return json;
}

HotkeyKey hotkey_key_for(std::string_view shortcut) {
  // The comparison is exact and case-sensitive: "cmdorctrl+shift+k" and "" both select L.
  return shortcut == "CmdOrCtrl+Shift+K" ? HotkeyKey::kK : HotkeyKey::kL;
}

namespace hotkey {
tl::expected<void, std::string> apply_hotkey_config(App& app, std::string_view shortcut, bool enabled) {
  // Unregisters first, so a disabled config or a changed shortcut leaves no old combination
  // behind. A failed registration then leaves nothing registered.
  app.unregister_all_hotkeys();
  if (!enabled) return {};
  if (auto registered = app.register_hotkey(hotkey_key_for(shortcut)); !registered) {
    return tl::unexpected("Hotkey register failed: " + registered.error());
  }
  return {};
}
}  // namespace hotkey

void set_hotkey_runtime_status(App& app, bool available, std::optional<std::string> error) {
  (void)app.state().with_lock([&](RuntimeStateInner& inner) {
    inner.hotkey_available = available;
    inner.hotkey_error = std::move(error);
  });
}

// Reloads the stored config rather than trusting the caller's copy, and writes only when the flag
// is still on.
void persist_hotkey_disabled(App& app, const std::string& error) {
  auto dir = app.data_dir();
  if (!dir) {
    log_line("hotkey", "failed to resolve app_data_dir: " + dir.error());
    return;
  }
  AppConfig config = AppConfig::load(*dir);
  // Already disabled: no write and no log line.
  if (!config.hotkey_enabled) return;
  config.hotkey_enabled = false;
  // save yields an error text on failure and nothing on success.
  if (auto failed = AppConfig::save(config, *dir)) {
    log_line("hotkey", "failed to persist disabled hotkey config: " + *failed);
  } else {
    log_line("hotkey", "disabled in config after register failure: " + error);
  }
}

tl::expected<HotkeyConfig, std::string> get_hotkey_config(App& app) {
  auto dir = app.data_dir();
  if (!dir) return tl::unexpected(dir.error());
  const AppConfig config = AppConfig::load(*dir);
  return HotkeyConfig{config.hotkey_shortcut, config.hotkey_enabled};
}

// The requested values are saved before any registration changes. A failed save returns with the
// current hotkey untouched. After that the registration is attempted and its outcome recorded
// under the lock.
tl::expected<void, std::string> set_hotkey_config(App& app, const HotkeyConfig& requested) {
  auto dir = app.data_dir();
  if (!dir) return tl::unexpected(dir.error());
  if (auto created = create_dir_all(*dir); !created) return tl::unexpected("Create dir failed: " + created.error());
  AppConfig config = AppConfig::load(*dir);
  config.hotkey_shortcut = requested.shortcut;
  config.hotkey_enabled = requested.enabled;
  if (auto failed = AppConfig::save(config, *dir)) return tl::unexpected(*failed);

  auto applied = hotkey::apply_hotkey_config(app, requested.shortcut, requested.enabled);
  const auto recorded = app.state().with_lock([&](RuntimeStateInner& inner) {
    // Success clears any error left by an earlier attempt.
    if (applied) {
      inner.hotkey_available = true;
      inner.hotkey_error.reset();
      return;
    }
    inner.hotkey_available = false;
    inner.hotkey_error = applied.error();
    if (requested.enabled) {
      // The one file access made under the lock: the failure and the
      // disabled flag are recorded together.
      config.hotkey_enabled = false;
      // If this save fails, the config on disk still says enabled, and only the log shows it.
      if (auto failed = AppConfig::save(config, *dir)) {
        log_line("hotkey", "failed to persist disabled state after register failure: " + *failed);
      }
    }
  });
  // With a poisoned lock, the caller gets the lock error even though the config was saved and
  // registration was already attempted.
  if (!recorded) return tl::unexpected(std::string(kLockPoisonedMessage));
  // A registration failure is returned after it has been recorded and the stored flag turned off.
  return applied;
}

// Re-registers only when the stored config says enabled. A failure is logged, recorded as
// unavailable, and then persisted as disabled.
void reapply_hotkey_on_resume(App& app) {
  auto dir = app.data_dir();
  if (!dir) {
    log_line("hotkey", "app_data_dir failed on resume: " + dir.error());
    return;
  }
  const AppConfig config = AppConfig::load(*dir);
  if (!config.hotkey_enabled) return;
  if (auto applied = hotkey::apply_hotkey_config(app, config.hotkey_shortcut, true); applied) {
    set_hotkey_runtime_status(app, true, std::nullopt);
  } else {
    log_line("hotkey", "re-register failed on resume: " + applied.error());
    set_hotkey_runtime_status(app, false, applied.error());
    persist_hotkey_disabled(app, applied.error());
  }
}

// Does nothing without a main window. Otherwise it raises the window first, then emits
// "quick-capture" with a null payload.
void on_hotkey_pressed(App& app) {
  if (!app.has_main_window()) return;
  app.bring_main_forward();
  app.emit("quick-capture", nullptr);
}

}  // namespace jb::host
