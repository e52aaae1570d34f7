#pragma once
// The desktop host on GTK: one GtkApplication (single instance over the
// D-Bus session bus), the window "main", the set-up sequence and the
// second-launch handler.

namespace jb::host::gtk {

struct HostOptions {
  bool automation = false;  // --automation: allow WebKitWebDriver and the test channels
};

// Runs the host until its event loop ends; returns the process exit code.
int run_host(int argc, char** argv, const HostOptions& options);

}  // namespace jb::host::gtk
