#include "native/host/config.h"

#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

#include "native/common/replace_file.h"

namespace jb::host {
namespace {

// Reads `key` into `out` when present; a present value of another JSON type
// (null included) is an error.
template <class T>
bool read_key(const nlohmann::json& object, const char* key, T& out, std::string& error) {
  const auto it = object.find(key);
  if (it == object.end()) return true;
  if constexpr (std::is_same_v<T, bool>) {
    if (!it->is_boolean()) {
      error = std::string("invalid type for \"") + key + "\": expected a boolean";
      return false;
    }
    out = it->get<bool>();
  } else {
    if (!it->is_string()) {
      error = std::string("invalid type for \"") + key + "\": expected a string";
      return false;
    }
    out = it->get<std::string>();
  }
  return true;
}

std::string system_error_text(int error_number) { return std::strerror(error_number); }

}  // namespace

tl::expected<AppConfig, std::string> decode_app_config(const nlohmann::json& value) {
  if (!value.is_object()) return tl::unexpected(std::string("invalid type: expected an object"));
  AppConfig config;
  std::string error;
  if (!read_key(value, "tray_enabled", config.tray_enabled, error) ||
      !read_key(value, "hotkey_enabled", config.hotkey_enabled, error) ||
      !read_key(value, "updater_enabled", config.updater_enabled, error) ||
      !read_key(value, "hotkey_shortcut", config.hotkey_shortcut, error) ||
      !read_key(value, "minimize_to_tray_on_close", config.minimize_to_tray_on_close, error) ||
      !read_key(value, "update_channel", config.update_channel, error) ||
      !read_key(value, "keychain_fallback_enabled", config.keychain_fallback_enabled, error)) {
    return tl::unexpected(error);
  }
  return config;
}

tl::expected<AppConfig, std::string> parse_app_config(std::string_view text) {
  // The JSON reader would silently skip a byte-order mark; a file that starts
  // with one is not a JSON text.
  if (text.starts_with("\xEF\xBB\xBF")) return tl::unexpected(std::string("byte-order mark"));
  std::set<std::string> top_level_keys;
  bool duplicate = false;
  const auto watch_keys = [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
    if (event == nlohmann::json::parse_event_t::key && depth == 1 &&
        !top_level_keys.insert(parsed.get<std::string>()).second) {
      duplicate = true;
    }
    return true;
  };
  const auto value = nlohmann::json::parse(text, watch_keys, /*allow_exceptions=*/false);
  if (value.is_discarded()) return tl::unexpected(std::string("not a JSON text"));
  if (duplicate) return tl::unexpected(std::string("duplicate key"));
  return decode_app_config(value);
}

nlohmann::ordered_json app_config_to_json(const AppConfig& config) {
  nlohmann::ordered_json json = nlohmann::ordered_json::object();
  json["tray_enabled"] = config.tray_enabled;
  json["hotkey_enabled"] = config.hotkey_enabled;
  json["updater_enabled"] = config.updater_enabled;
  json["hotkey_shortcut"] = config.hotkey_shortcut;
  json["minimize_to_tray_on_close"] = config.minimize_to_tray_on_close;
  json["update_channel"] = config.update_channel;
  json["keychain_fallback_enabled"] = config.keychain_fallback_enabled;
  return json;
}

std::string serialize_app_config(const AppConfig& config) {
  // Strings are kept as UTF-8 (no \u escapes beyond the mandatory ones).
  return app_config_to_json(config).dump(2, ' ', /*ensure_ascii=*/false);
}

AppConfig AppConfig::load(const std::filesystem::path& dir) {
  std::ifstream file(dir / kConfigFileName, std::ios::binary);
  if (!file) return AppConfig{};
  std::ostringstream text;
  text << file.rdbuf();
  if (file.bad()) return AppConfig{};
  // Invalid UTF-8 is refused by the JSON reader inside strings and is a
  // syntax error anywhere else, so it also ends up as the defaults.
  return parse_app_config(text.str()).value_or(AppConfig{});
}

std::optional<std::string> AppConfig::save(const AppConfig& config, const std::filesystem::path& dir) {
  std::string text;
  try {
    text = serialize_app_config(config);
  } catch (const nlohmann::json::exception& e) {
    // Only strings that are not UTF-8 can make the writer fail.
    return std::string("Config serialize failed: ") + e.what();
  }
  if (const auto error_number = replace_file(dir / kConfigFileName, text, 0644)) {
    return "Config write failed: " + system_error_text(*error_number);
  }
  return std::nullopt;
}

}  // namespace jb::host
