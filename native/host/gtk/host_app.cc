#include "native/host/gtk/host_app.h"

#include <gtk/gtk.h>
#include <unistd.h>

#include <condition_variable>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "native/common/log.h"
#include "native/common/wipe.h"
#include "native/host/assets.h"
#include "native/host/blob_store.h"
#include "native/host/channels.h"
#include "native/host/commands.h"
#include "native/host/deep_links.h"
#include "native/host/echo_channel.h"
#include "native/host/gtk/global_hotkey.h"
#include "native/host/gtk/main_window.h"
#include "native/host/gtk/menu_bar.h"
#include "native/host/gtk/tray_icon.h"
#include "native/host/hotkey.h"
#include "native/host/paths.h"
#include "native/host/secrets/keychain_commands.h"
#include "native/host/setup.h"
#include "native/host/state.h"
#include "native/store/account/account_channel.h"
#include "native/store/engine/database_key_source.h"
#include "native/store/worker/store_worker.h"

namespace jb::host::gtk {
namespace {

constexpr const char* kRestartedVariable = "JB_RESTARTED";
constexpr guint kRestartDelayMs = 300;

// Writes the tray's icon image next to the other application data, where
// the status area can load it by path.
tl::expected<std::filesystem::path, std::string> write_tray_icon(const std::filesystem::path& data_dir) {
  const EmbeddedAsset* logo = find_asset("/logo.svg");
  if (logo == nullptr) return tl::unexpected(std::string("the tray icon image is missing"));
  auto bytes = decompress(*logo);
  if (!bytes) return tl::unexpected(bytes.error());
  const auto dir = data_dir / "tray";
  if (auto created = create_dir_all(dir); !created) return tl::unexpected(created.error());
  std::ofstream file(dir / "jotter-box.svg", std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
  if (!file) return tl::unexpected(std::string("cannot write the tray icon image"));
  return dir;
}

// Decodes the one record argument of a secret-store command from a copy of
// the arguments, which is wiped afterwards, and runs the command.
template <class Record, class Decode, class Command>
ChannelResult run_secret_command(std::string_view name, const char* key, const Json& args, Decode decode,
                                 Command command) {
  nlohmann::json copy(args);
  tl::expected<Record, std::string> record =
      copy.contains(key) ? decode(copy[key]) : tl::unexpected(std::string("missing key `") + key + "`");
  wipe_json_strings(copy);
  if (!record) return tl::unexpected("Invalid arguments for " + std::string(name) + ": " + record.error());
  auto result = command(std::move(*record), &app_data_dir);
  if (!result) return tl::unexpected(result.error());
  return Json(*result);
}

CommandTable secret_store_commands() {
  CommandTable commands;
  commands["keychain_read"] = [](const Json& args) {
    return run_secret_command<KeychainEntry>("keychain_read", "entry", args, decode_keychain_entry, keychain_read);
  };
  commands["keychain_clear"] = [](const Json& args) {
    return run_secret_command<KeychainEntry>("keychain_clear", "entry", args, decode_keychain_entry, keychain_clear);
  };
  commands["keychain_write"] = [](const Json& args) {
    return run_secret_command<KeychainWriteRequest>("keychain_write", "request", args, decode_keychain_write_request,
                                                    keychain_write);
  };
  commands["keychain_status"] = [](const Json&) -> ChannelResult {
    return Json(keychain_status_to_json(get_keychain_status(&app_data_dir)));
  };
  return commands;
}

// The primary instance: the App that the host's logic talks to.
class GtkApp final : public App {
 public:
  GtkApp(GtkApplication* application, const HostOptions& options) : application_(application), options_(options) {}

  ~GtkApp() override {
    *alive_ = false;
    store_worker_.reset();  // stops the store thread before anything it sends to goes away
    watchdog_ = {};  // requests stop and joins
    tray_.reset();
    hotkey_.reset();
    window_.reset();
  }

  // App
  RuntimeState& state() override { return state_; }
  tl::expected<std::filesystem::path, std::string> data_dir() override { return app_data_dir(); }

  void emit(std::string_view event, const nlohmann::json& payload) override {
    if (window_) window_->emit("host", Json{{"event", event}, {"payload", Json(payload)}});
    const auto it = listeners_.find(event);
    if (it == listeners_.end()) return;
    for (const auto& listener : it->second) listener(payload);
  }

  void listen(std::string event, std::function<void(const nlohmann::json&)> listener) override {
    listeners_[std::move(event)].push_back(std::move(listener));
  }

  void bring_main_forward() override {
    if (window_) window_->bring_forward();
  }
  bool has_main_window() override { return window_ != nullptr; }

  void open_website(std::string_view url) override {
    GError* error = nullptr;
    // Failing to open the browser is not reported to the user.
    if (!g_app_info_launch_default_for_uri(std::string(url).c_str(), nullptr, &error)) g_error_free(error);
  }

  void quit(int exit_code) override {
    exit_code_ = exit_code;
    g_application_quit(G_APPLICATION(application_));
  }

  void restart() override {
    restart_requested_ = true;
    // Leave the loop only once the command's answer has reached the page:
    // the reply travels to the web process asynchronously, and ending the
    // loop at once could cut it off.
    g_timeout_add(
        kRestartDelayMs,
        [](gpointer application) {
          g_application_quit(G_APPLICATION(application));
          return G_SOURCE_REMOVE;
        },
        application_);
  }

  void unregister_all_hotkeys() override {
    if (hotkey_) hotkey_->unregister_all();
  }
  tl::expected<void, std::string> register_hotkey(HotkeyKey key) override {
    if (!hotkey_) return tl::unexpected(std::string("the global shortcut service is not running"));
    return hotkey_->register_key(key);
  }

  // Lifecycle
  void startup();
  int command_line(GApplicationCommandLine* command_line);
  void activate() { reapply_hotkey_on_resume(*this); }

  int exit_code() const { return exit_code_; }
  bool restart_requested() const { return restart_requested_; }

 private:
  void fail_fatally(const std::string& text) {
    log_line("host", "fatal: " + text);
    exit_code_ = 1;
    window_.reset();  // no window stays open
    g_application_quit(G_APPLICATION(application_));
  }
  SetupServices setup_services();
  void start_readiness_watchdog();
  void start_store_worker(const std::filesystem::path& data_dir);
  // Runs `task` on the main thread, unless the app has gone by then.
  void post_to_main(std::function<void()> task);

  GtkApplication* application_;
  HostOptions options_;
  RuntimeState state_;
  BlobStore blobs_;
  ChannelRouter router_;
  CommandTable extra_commands_;
  std::map<std::string, std::vector<std::function<void(const nlohmann::json&)>>, std::less<>> listeners_;
  std::unique_ptr<MainWindow> window_;
  std::unique_ptr<TrayIcon> tray_;
  std::unique_ptr<GlobalHotkey> hotkey_;
  std::jthread watchdog_;
  std::unique_ptr<store::StoreWorker> store_worker_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  bool setup_done_ = false;
  int exit_code_ = 0;
  bool restart_requested_ = false;
};

void GtkApp::start_readiness_watchdog() {
  watchdog_ = std::jthread([this](std::stop_token stop) {
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    wake.wait_for(lock, stop, kReadinessWindow, [] { return false; });
    if (!stop.stop_requested()) readiness_watchdog_expired(state_);
  });
}

void GtkApp::post_to_main(std::function<void()> task) {
  struct Posted {
    std::function<void()> task;
    std::shared_ptr<bool> alive;
  };
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) {
        const auto& posted = *static_cast<Posted*>(data);
        if (*posted.alive) posted.task();
        return G_SOURCE_REMOVE;
      },
      new Posted{std::move(task), alive_}, [](gpointer data) { delete static_cast<Posted*>(data); });
}

void GtkApp::start_store_worker(const std::filesystem::path& data_dir) {
  store::StoreWorkerOptions options;
  options.data_dir = data_dir;
  options.keys = store::system_database_key_source();
  options.put_blob = [this](Bytes bytes) { return blobs_.put(std::move(bytes)); };
  store_worker_ = std::make_unique<store::StoreWorker>(std::move(options), [this](store::WorkerJson message) {
    post_to_main([this, message = std::move(message)] {
      if (window_) window_->emit("store", message);
    });
  });
  router_.add("store", [this](const Json& message, Reply reply) {
    store_worker_->post(message);
    reply(Json(nullptr));  // the worker answers with messages of its own
  });
}

SetupServices GtkApp::setup_services() {
  SetupServices services;
  services.start_readiness_watchdog = [this](RuntimeState&) { start_readiness_watchdog(); };
  services.create_menu = [this]() -> StepResult {
    auto bar = create_menu_bar(*this, window_->window(), window_->web_view());
    if (!bar) return tl::unexpected(bar.error());
    window_->set_menu_bar(*bar);
    return {};
  };
  services.create_tray = [this]() -> StepResult {
    auto data = app_data_dir();
    if (!data) return tl::unexpected(data.error());
    auto icon_dir = write_tray_icon(*data);
    if (!icon_dir) return tl::unexpected(icon_dir.error());
    auto tray = TrayIcon::create(*this, *icon_dir);
    if (!tray) return tl::unexpected(tray.error());
    tray_ = std::move(*tray);
    return {};
  };
  services.apply_hotkey = [this](const std::string& shortcut) -> StepResult {
    return hotkey::apply_hotkey_config(*this, shortcut, true);
  };
  services.persist_hotkey_disabled = [this](const std::string& error) { persist_hotkey_disabled(*this, error); };
  services.attach_close_handler = [this] { window_->attach_close_handler(); };
  // Links reach this platform as launch arguments (see command_line).
  services.listen_for_deep_links = [] {};
  // The updater is not part of this build yet.
  services.start_updater = [](const std::string&) {};
  return services;
}

void GtkApp::startup() {
  if (g_application_get_dbus_connection(G_APPLICATION(application_)) == nullptr) {
    log_line("host", "no D-Bus session bus: running as a lone instance (a second launch opens another window)");
  }
  // The web view keeps its storage in the data directory, so it is needed
  // before the window exists; resolving it has no side effects.
  auto data = app_data_dir();
  if (!data) return fail_fatally(data.error());

  extra_commands_ = secret_store_commands();
  router_.add("host", make_host_channel(*this, extra_commands_));
  router_.add("account", [](const Json& message, Reply reply) {
    nlohmann::json copy(message);
    auto result = account::handle_account_message(copy);
    wipe_json_strings(copy);
    if (!result) return reply(tl::unexpected(result.error()));
    Json value(*result);
    wipe_json_strings(*result);
    reply(std::move(value));
  });
  if (options_.automation) router_.add("echo", make_echo_channel(blobs_));
  start_store_worker(*data);
  window_ = std::make_unique<MainWindow>(application_, MainWindowOptions{options_.automation, *data}, router_, blobs_);
  hotkey_ = std::make_unique<GlobalHotkey>([this] { on_hotkey_pressed(*this); });

  auto setup = run_setup(state_, &app_data_dir, setup_services());
  if (!setup) return fail_fatally(setup.error());
  setup_done_ = true;
}

// Runs in the primary instance for its own start (local) and for every later
// launch (remote), which hands over its arguments and working directory.
int GtkApp::command_line(GApplicationCommandLine* command_line) {
  if (!setup_done_) return exit_code_;
  int argc = 0;
  gchar** argv = g_application_command_line_get_arguments(command_line, &argc);
  const bool remote = g_application_command_line_get_is_remote(command_line);
  if (remote) bring_main_forward();
  // Every argument after the program path is a candidate deep link; the
  // operating system hands links over this way on this platform.
  deliver_launch_arguments(*this, argc, argv, std::chrono::steady_clock::now());
  g_strfreev(argv);
  if (remote) g_application_activate(G_APPLICATION(application_));
  return 0;
}

// The old process holds the single-instance name until its bus connection
// is gone; the new one must not start before that, or it would hand its
// arguments to the dying instance and exit.
void wait_for_name_release() {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus == nullptr) return;
  for (int attempt = 0; attempt < 200; ++attempt) {
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "NameHasOwner",
                                                  g_variant_new("(s)", kAppIdentifier), G_VARIANT_TYPE("(b)"),
                                                  G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
    gboolean owned = FALSE;
    if (reply != nullptr) {
      g_variant_get(reply, "(b)", &owned);
      g_variant_unref(reply);
    }
    if (!owned) break;
    g_usleep(50 * 1000);
  }
  g_object_unref(bus);
}

// Starts the same executable with the same arguments.
void relaunch(char** argv) {
  gchar** environment = g_environ_setenv(g_get_environ(), kRestartedVariable, "1", TRUE);
  GError* error = nullptr;
  if (!g_spawn_async(nullptr, argv, environment, G_SPAWN_FILE_AND_ARGV_ZERO, nullptr, nullptr, nullptr, &error)) {
    log_line("host", std::string("restart failed: ") + error->message);
    g_error_free(error);
  }
  g_strfreev(environment);
}

}  // namespace

int run_host(int argc, char** argv, const HostOptions& options) {
  if (g_getenv(kRestartedVariable) != nullptr) {
    g_unsetenv(kRestartedVariable);
    wait_for_name_release();
  }
  GtkApplication* application = gtk_application_new(kAppIdentifier, G_APPLICATION_HANDLES_COMMAND_LINE);
  auto app = std::make_unique<GtkApp>(application, options);
  g_signal_connect(application, "startup", G_CALLBACK(+[](GApplication*, gpointer self) {
                     static_cast<GtkApp*>(self)->startup();
                   }),
                   app.get());
  g_signal_connect(application, "command-line",
                   G_CALLBACK(+[](GApplication*, GApplicationCommandLine* command_line, gpointer self) {
                     return static_cast<GtkApp*>(self)->command_line(command_line);
                   }),
                   app.get());
  g_signal_connect(application, "activate", G_CALLBACK(+[](GApplication*, gpointer self) {
                     static_cast<GtkApp*>(self)->activate();
                   }),
                   app.get());
  const int status = g_application_run(G_APPLICATION(application), argc, argv);
  const int exit_code = app->exit_code() != 0 ? app->exit_code() : status;
  const bool restart = app->restart_requested();
  app.reset();
  g_object_unref(application);
  if (restart) {
    // /proc/self/exe is this very executable even if its path changed.
    std::vector<char*> relaunch_argv;
    std::string self_exe = "/proc/self/exe";
    relaunch_argv.push_back(self_exe.data());
    for (int i = 0; i < argc; ++i) relaunch_argv.push_back(argv[i]);
    relaunch_argv.push_back(nullptr);
    relaunch(relaunch_argv.data());
  }
  return exit_code;
}

}  // namespace jb::host::gtk
