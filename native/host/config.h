#pragma once
// The host's settings record and its file "config.json" in the application
// data directory. There is no cache: every reader loads the file afresh and
// every writer writes the whole record.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

namespace jb::host {

struct AppConfig {
  bool tray_enabled = true;
  bool hotkey_enabled = true;
  bool updater_enabled = true;
  std::string hotkey_shortcut = "CmdOrCtrl+Shift+L";
  bool minimize_to_tray_on_close = false;
  std::string update_channel = "stable";
  bool keychain_fallback_enabled = false;

  bool operator==(const AppConfig&) const = default;

  // Loads dir/config.json. Never fails: a missing, unreadable or invalid file
  // gives the complete defaults, silently.
  static AppConfig load(const std::filesystem::path& dir);

  // Replaces dir/config.json as a whole (through a temporary file and a
  // rename, so a failed write leaves the previous file intact). Does not
  // create `dir`. Returns "Config write failed: ..." on failure.
  static std::optional<std::string> save(const AppConfig& config, const std::filesystem::path& dir);
};

inline constexpr std::string_view kConfigFileName = "config.json";

// Reading rules on an already parsed value: an object whose known keys have
// the right types; missing keys take defaults; unknown keys are ignored.
// Used for command arguments, where the JSON parser has already run.
tl::expected<AppConfig, std::string> decode_app_config(const nlohmann::json& value);

// The reading rules on the file's text: exactly one JSON object (white space
// around it allowed), no key given twice at the top level, then the rules of
// decode_app_config.
tl::expected<AppConfig, std::string> parse_app_config(std::string_view text);

// The record as the ordered JSON object of the seven keys.
nlohmann::ordered_json app_config_to_json(const AppConfig& config);

// The written form: two-space indentation, declared key order, a space after
// each colon, no line break after the closing brace.
std::string serialize_app_config(const AppConfig& config);

}  // namespace jb::host
