#pragma once
// The status-area icon (Ayatana AppIndicator, the StatusNotifierItem
// protocol) with the tray menu of the host's tray model.
//
// An indicator cannot deliver a plain left click to the application: the
// status area opens the menu instead, where "Open" brings the window back.
// The middle click is delivered and treated as the left click.

#include <filesystem>
#include <memory>
#include <string>

#include <tl/expected.hpp>

#include "native/host/app.h"

namespace jb::host::gtk {

class TrayIcon {
 public:
  // `icon_dir` holds "jotter-box.svg". `app` must outlive the icon.
  static tl::expected<std::unique_ptr<TrayIcon>, std::string> create(App& app, const std::filesystem::path& icon_dir);
  ~TrayIcon();
  TrayIcon(const TrayIcon&) = delete;
  TrayIcon& operator=(const TrayIcon&) = delete;

 private:
  TrayIcon() = default;
  void* indicator_ = nullptr;  // AppIndicator*, owned
  void* menu_ = nullptr;       // GtkMenu*, owned (sunk)
};

}  // namespace jb::host::gtk
