/*
 * Runs the host's start-up steps in a fixed order against the injected services and the shared
 * RuntimeState. Only a failed data-directory lookup or creation, or a failed menu, ends it with an
 * error. Tray and hotkey failures are logged and stored in the state, and the data directory is
 * returned on success.
 */
#include "native/host/setup.h"

#include "native/common/log.h"
#include "native/host/paths.h"

namespace jb::host {

tl::expected<std::filesystem::path, std::string> run_setup(RuntimeState& state, const DataDirResolver& resolve_dir,
                                                           const SetupServices& services) {
  auto dir = resolve_dir();
  if (!dir) return tl::unexpected(dir.error());
  if (auto created = create_dir_all(*dir); !created) return tl::unexpected(created.error());

  const AppConfig config = AppConfig::load(*dir);

  // A poisoned lock skips the write silently.
  (void)state.with_lock([](RuntimeStateInner& inner) {
    // These defaults are written before the watchdog starts and before the tray or hotkey steps
    // can record a failure, which this reset would otherwise overwrite.
    inner.frontend_ready = false;
    inner.frontend_timed_out = false;
    inner.frontend_ready_deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    inner.tray_available = true;
    inner.hotkey_available = true;
    inner.tray_error.reset();
    inner.hotkey_error.reset();
  });

  services.start_readiness_watchdog(state);

  if (auto menu = services.create_menu(); !menu) return tl::unexpected(menu.error());

  if (config.tray_enabled) {
    if (auto tray = services.create_tray(); !tray) {
      log_line("tray", "unavailable: " + tray.error());
      (void)state.with_lock([&](RuntimeStateInner& inner) {
        inner.tray_available = false;
        inner.tray_error = tray.error();
      });
    }
  }

  if (config.hotkey_enabled) {
    if (auto hotkey = services.apply_hotkey(config.hotkey_shortcut); !hotkey) {
      log_line("hotkey", "register failed: " + hotkey.error());
      (void)state.with_lock([&](RuntimeStateInner& inner) {
        inner.hotkey_available = false;
        inner.hotkey_error = hotkey.error();
      });
      // A hotkey failure is also handed on for persisting; a failed tray is only recorded.
      services.persist_hotkey_disabled(hotkey.error());
    }
  }

  services.attach_close_handler();
  services.listen_for_deep_links();
  if (config.updater_enabled) services.start_updater(config.update_channel);
  return *dir;
}

}  // namespace jb::host
