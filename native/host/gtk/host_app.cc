#include "native/host/gtk/host_app.h"

#include <gtk/gtk.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "native/common/log.h"
#include "native/host/blob_store.h"
#include "native/host/channels.h"
#include "native/host/echo_channel.h"
#include "native/host/gtk/main_window.h"
#include "native/host/paths.h"
#include "native/host/setup.h"
#include "native/host/state.h"

namespace jb::host::gtk {
namespace {

// Everything the running (primary) instance owns. Lives from "startup" until
// the event loop ends.
struct Host {
  HostOptions options;
  RuntimeState state;
  BlobStore blobs;
  ChannelRouter router;
  std::unique_ptr<MainWindow> window;
  int exit_code = 0;
};

void fail_fatally(GApplication* app, Host& host, const std::string& text) {
  log_line("host", "fatal: " + text);
  host.exit_code = 1;
  host.window.reset();  // no window stays open
  g_application_quit(app);
}

// Steps whose owners have not landed yet succeed without doing anything.
SetupServices setup_services(Host& host) {
  SetupServices services;
  services.start_readiness_watchdog = [](RuntimeState&) {};
  services.create_menu = [] { return StepResult{}; };
  services.create_tray = [] { return StepResult{}; };
  services.apply_hotkey = [](const std::string&) { return StepResult{}; };
  services.persist_hotkey_disabled = [](const std::string&) {};
  services.attach_close_handler = [&host] {
    if (host.window) host.window->attach_close_handler();
  };
  services.listen_for_deep_links = [] {};
  services.start_updater = [](const std::string&) {};
  return services;
}

void on_startup(GApplication* app, gpointer data) {
  auto& host = *static_cast<Host*>(data);
  if (g_application_get_dbus_connection(app) == nullptr) {
    log_line("host", "no D-Bus session bus: running as a lone instance (a second launch opens another window)");
  }
  // The web view keeps its storage in the data directory, so it is needed
  // before the window exists; resolving it has no side effects.
  auto data_dir = app_data_dir();
  if (!data_dir) return fail_fatally(app, host, data_dir.error());

  if (host.options.automation) host.router.add("echo", make_echo_channel(host.blobs));
  host.window = std::make_unique<MainWindow>(GTK_APPLICATION(app), MainWindowOptions{host.options.automation, *data_dir},
                                             host.router, host.blobs);

  auto setup = run_setup(host.state, &app_data_dir, setup_services(host));
  if (!setup) return fail_fatally(app, host, setup.error());
}

// Runs in the primary instance for its own start (local) and for every later
// launch (remote), which hands over its arguments and working directory.
int on_command_line(GApplication*, GApplicationCommandLine* command_line, gpointer data) {
  auto& host = *static_cast<Host*>(data);
  if (!g_application_command_line_get_is_remote(command_line)) return host.exit_code;

  if (host.window) host.window->bring_forward();
  int argc = 0;
  gchar** argv = g_application_command_line_get_arguments(command_line, &argc);
  // Every argument after the program path is a candidate deep link; links
  // are accepted and delivered once deep-link handling exists.
  g_strfreev(argv);
  return 0;
}

}  // namespace

int run_host(int argc, char** argv, const HostOptions& options) {
  Host host;
  host.options = options;
  GtkApplication* app = gtk_application_new(kAppIdentifier, G_APPLICATION_HANDLES_COMMAND_LINE);
  g_signal_connect(app, "startup", G_CALLBACK(&on_startup), &host);
  g_signal_connect(app, "command-line", G_CALLBACK(&on_command_line), &host);
  const int status = g_application_run(G_APPLICATION(app), argc, argv);
  host.window.reset();
  g_object_unref(app);
  return host.exit_code != 0 ? host.exit_code : status;
}

}  // namespace jb::host::gtk
