/*
 * Runs the page's named commands. make_host_channel checks the {command, args} message, turns
 * absent or null args into an empty object and replies with run_command's result. run_command
 * compares the name with each built-in command in turn and decodes any `config` argument before
 * calling into the config, hotkey and deep-link code. It falls back to the caller's extra table
 * only afterwards, so an extra entry with a built-in name is never reached.
 */
#include "native/host/commands.h"

#include "native/host/commands_config.h"
#include "native/host/deep_links.h"
#include "native/host/hotkey.h"

namespace jb::host {
namespace {

// Every argument error shares this prefix. For example, invalid("set_config", "missing key
// `config`") gives "Invalid arguments for set_config: missing key `config`".
tl::unexpected<std::string> invalid(std::string_view name, std::string_view reason) {
  return tl::unexpected("Invalid arguments for " + std::string(name) + ": " + std::string(reason));
}

// Converts a `void` result into the channel's null.
ChannelResult null_or_error(const tl::expected<void, std::string>& result) {
  // An error passes its text through unchanged. Success becomes JSON null, the reply value for
  // commands with nothing to return.
  if (!result) return tl::unexpected(result.error());
  return Json(nullptr);
}

// Keys are set in this order and the ordered JSON keeps it on the page. An absent error text
// becomes null, not a missing key.
Json runtime_status(const RuntimeStateInner& inner) {
  Json status = Json::object();
  status["tray_available"] = inner.tray_available;
  status["hotkey_available"] = inner.hotkey_available;
  status["tray_error"] = inner.tray_error ? Json(*inner.tray_error) : Json(nullptr);
  status["hotkey_error"] = inner.hotkey_error ? Json(*inner.hotkey_error) : Json(nullptr);
  return status;
}

}  // namespace

ChannelResult run_command(App& app, const CommandTable& extra, std::string_view name, const Json& args) {
  if (!args.is_object()) return invalid(name, "expected an object of named arguments");
  // The data directory is resolved only inside the config commands that call this, not for every
  // command.
  const auto resolve = [&app] { return app.data_dir(); };

  if (name == "get_config") {
    auto config = get_config(resolve);
    if (!config) return tl::unexpected(config.error());
    return Json(app_config_to_json(*config));
  }
  if (name == "set_config") {
    if (!args.contains("config")) return invalid(name, "missing key `config`");
    // The argument is converted from the ordered JSON type to nlohmann::json, the type
    // decode_app_config takes.
    auto config = decode_app_config(nlohmann::json(args["config"]));
    if (!config) return invalid(name, "`config`: " + config.error());
    return null_or_error(set_config(resolve, *config));
  }
  if (name == "get_runtime_status") {
    auto status = app.state().with_lock([](RuntimeStateInner& inner) { return runtime_status(inner); });
    // An empty result from with_lock is reported with the shared lock-poisoned text.
    if (!status) return tl::unexpected(std::string(kLockPoisonedMessage));
    return *status;
  }
  if (name == "frontend_ready") return null_or_error(frontend_ready(app));
  if (name == "restart_app") {
    app.restart();
    return Json(nullptr);
  }
  if (name == "get_hotkey_config") {
    auto config = get_hotkey_config(app);
    if (!config) return tl::unexpected(config.error());
    return Json(hotkey_config_to_json(*config));
  }
  if (name == "set_hotkey_config") {
    if (!args.contains("config")) return invalid(name, "missing key `config`");
    auto config = decode_hotkey_config(nlohmann::json(args["config"]));
    if (!config) return invalid(name, "`config`: " + config.error());
    return null_or_error(set_hotkey_config(app, *config));
  }
  // Extra commands receive the args object undecoded and do their own checks.
  if (const auto it = extra.find(name); it != extra.end()) return it->second(args);
  return tl::unexpected("Unknown command: " + std::string(name));
}

ChannelHandler make_host_channel(App& app, const CommandTable& extra) {
  return [&app, &extra](const Json& message, Reply reply) {
    if (!message.is_object() || !message.contains("command") || !message["command"].is_string()) {
      return reply(tl::unexpected(std::string("Malformed command: expected {command, args}")));
    }
    // A command with no args, or with null args, runs with an empty object, which passes
    // run_command's object check.
    const Json args = message.contains("args") && !message["args"].is_null() ? message["args"] : Json::object();
    reply(run_command(app, extra, message["command"].get_ref<const std::string&>(), args));
  };
}

}  // namespace jb::host
