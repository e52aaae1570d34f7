#pragma once
// The host's set-up sequence, run once on the main thread when the event loop
// is ready and the window "main" exists. The platform layer supplies the
// steps that touch the desktop; the order and the error handling live here.

#include <filesystem>
#include <functional>
#include <string>

#include <tl/expected.hpp>

#include "native/host/commands_config.h"
#include "native/host/config.h"
#include "native/host/state.h"

namespace jb::host {

using StepResult = tl::expected<void, std::string>;

struct SetupServices {
  std::function<void(RuntimeState&)> start_readiness_watchdog;
  std::function<StepResult()> create_menu;                          // failure is fatal
  std::function<StepResult()> create_tray;                          // failure is recorded
  std::function<StepResult(const std::string& shortcut)> apply_hotkey;  // failure is recorded
  std::function<void(const std::string& error)> persist_hotkey_disabled;
  std::function<void()> attach_close_handler;
  std::function<void()> listen_for_deep_links;
  std::function<void(const std::string& update_channel)> start_updater;
};

// Runs the steps in order. Returns the application data directory, or the
// text of a fatal failure (data directory or menu).
tl::expected<std::filesystem::path, std::string> run_setup(RuntimeState& state, const DataDirResolver& resolve_dir,
                                                           const SetupServices& services);

}  // namespace jb::host
