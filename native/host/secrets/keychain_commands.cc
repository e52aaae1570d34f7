/*
 * Decodes JSON command arguments and routes keychain read, write and clear requests. Each command
 * asks keychain::is_available first and uses the system keychain when it answers. Otherwise the
 * command resolves the data directory, loads its config to check that the fallback is enabled, and
 * only then requires a password for the encrypted fallback. Because of this order, a disabled
 * fallback is reported before a missing password. The status functions report the same
 * availability and config state as flags and a reason.
 */
#include "native/host/secrets/keychain_commands.h"

#include "native/host/config.h"
#include "native/host/secrets/fallback.h"
#include "native/host/secrets/keychain.h"

namespace jb::host {
namespace {

using CommandResult = tl::expected<nlohmann::json, std::string>;

constexpr const char* kFallbackDisabled = "System keychain unavailable and encrypted fallback is disabled";
constexpr const char* kPasswordRequired = "Fallback password is required when system keychain is unavailable";

// An absent key and a value that is not a string, including null, give different messages.
tl::expected<std::string, std::string> required_string(const nlohmann::json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end()) return tl::unexpected(std::string("missing field \"") + key + "\"");
  if (!it->is_string()) return tl::unexpected(std::string("invalid type for \"") + key + "\": expected a string");
  return it->get<std::string>();
}

// An absent key and JSON null both mean no password. Any other non-string is an error.
tl::expected<std::optional<crypto::SecretString>, std::string> optional_secret(const nlohmann::json& object,
                                                                               const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::optional<crypto::SecretString>();
  if (!it->is_string()) {
    return tl::unexpected(std::string("invalid type for \"") + key + "\": expected a string or null");
  }
  return std::optional<crypto::SecretString>(crypto::SecretString(it->get_ref<const std::string&>()));
}

// The fallback's data directory when the fallback may be used for a
// command that needs no password; otherwise the command's error.
tl::expected<std::filesystem::path, std::string> fallback_dir(const DataDirResolver& resolve_dir) {
  auto dir = resolve_dir();
  if (!dir) return tl::unexpected(dir.error());
  // The config is loaded again on every command, so a change to the setting applies to the next
  // call.
  if (!AppConfig::load(*dir).keychain_fallback_enabled) return tl::unexpected(std::string(kFallbackDisabled));
  return dir;
}

CommandResult secret_to_json(tl::expected<std::optional<crypto::SecretString>, std::string> secret) {
  if (!secret) return tl::unexpected(secret.error());
  // A missing secret becomes JSON null, and the caller cannot tell it apart from a stored null.
  if (!*secret) return nullptr;
  // The reply needs its own copy; the backend's copy is wiped on return.
  return nlohmann::json(std::string((*secret)->view()));
}

}  // namespace

// Fields are checked in the order service, key, password, and only the first error is returned.
tl::expected<KeychainEntry, std::string> decode_keychain_entry(const nlohmann::json& value) {
  if (!value.is_object()) return tl::unexpected(std::string("invalid type: expected an object"));
  KeychainEntry entry;
  auto service = required_string(value, "service");
  if (!service) return tl::unexpected(service.error());
  auto key = required_string(value, "key");
  if (!key) return tl::unexpected(key.error());
  auto password = optional_secret(value, "password");
  if (!password) return tl::unexpected(password.error());
  entry.service = std::move(*service);
  entry.key = std::move(*key);
  entry.password = std::move(*password);
  return entry;
}

// Unlike the password, "value" may not be null or absent; only a string is accepted.
tl::expected<KeychainWriteRequest, std::string> decode_keychain_write_request(const nlohmann::json& value) {
  if (!value.is_object()) return tl::unexpected(std::string("invalid type: expected an object"));
  KeychainWriteRequest request;
  auto service = required_string(value, "service");
  if (!service) return tl::unexpected(service.error());
  auto key = required_string(value, "key");
  if (!key) return tl::unexpected(key.error());
  const auto secret = value.find("value");
  if (secret == value.end()) return tl::unexpected(std::string("missing field \"value\""));
  if (!secret->is_string()) return tl::unexpected(std::string("invalid type for \"value\": expected a string"));
  auto password = optional_secret(value, "password");
  if (!password) return tl::unexpected(password.error());
  request.service = std::move(*service);
  request.key = std::move(*key);
  request.value = crypto::SecretString(secret->get_ref<const std::string&>());
  request.password = std::move(*password);
  return request;
}

CommandResult keychain_read(KeychainEntry entry, const DataDirResolver& resolve_dir) {
  // While the system keychain answers, the password is never looked at, even when it is present.
  if (keychain::is_available()) return secret_to_json(keychain::read(entry.key));
  auto dir = fallback_dir(resolve_dir);
  if (!dir) return tl::unexpected(dir.error());
  if (!entry.password) return tl::unexpected(std::string(kPasswordRequired));
  return secret_to_json(fallback::read_secret(*dir, entry.key, entry.password->view()));
}

CommandResult keychain_write(KeychainWriteRequest request, const DataDirResolver& resolve_dir) {
  if (keychain::is_available()) {
    auto written = keychain::write(request.key, request.value.view());
    if (!written) return tl::unexpected(written.error());
    return nullptr;
  }
  auto dir = fallback_dir(resolve_dir);
  if (!dir) return tl::unexpected(dir.error());
  // Checked after fallback_dir, so a disabled fallback is reported before a missing password.
  if (!request.password) return tl::unexpected(std::string(kPasswordRequired));
  auto written = fallback::write_secret(*dir, request.key, request.password->view(), request.value.view());
  if (!written) return tl::unexpected(written.error());
  return nullptr;
}

// Clearing deletes a file and decrypts nothing, so the fallback path here needs no password.
CommandResult keychain_clear(KeychainEntry entry, const DataDirResolver& resolve_dir) {
  if (keychain::is_available()) {
    auto cleared = keychain::clear(entry.key);
    if (!cleared) return tl::unexpected(cleared.error());
    return nullptr;
  }
  auto dir = fallback_dir(resolve_dir);
  if (!dir) return tl::unexpected(dir.error());
  auto cleared = fallback::clear_secret(*dir, entry.key);
  if (!cleared) return tl::unexpected(cleared.error());
  return nullptr;
}

KeychainStatus get_keychain_status(const DataDirResolver& resolve_dir) {
  KeychainStatus status;
  status.available = keychain::is_available();
  // If the data directory does not resolve, fallback_enabled keeps its initial value, and no error
  // is reported.
  if (auto dir = resolve_dir()) status.fallback_enabled = AppConfig::load(*dir).keychain_fallback_enabled;
  if (status.available) return status;
  // Only the fallback case counts as degraded; with no keychain and no fallback, degraded stays
  // unset but a reason is still given.
  if (status.fallback_enabled) {
    status.degraded = true;
    status.degraded_reason = kDegradedReasonFallback;
  } else {
    status.degraded_reason = kDegradedReasonUnavailable;
  }
  return status;
}

// ordered_json keeps the keys in insertion order; the plain json in keychain_status stores its
// keys sorted by name.
nlohmann::ordered_json keychain_status_to_json(const KeychainStatus& status) {
  nlohmann::ordered_json json = nlohmann::ordered_json::object();
  json["available"] = status.available;
  json["degraded"] = status.degraded;
  json["fallback_supported"] = status.fallback_supported;
  json["fallback_enabled"] = status.fallback_enabled;
  json["degraded_reason"] = status.degraded_reason ? nlohmann::ordered_json(*status.degraded_reason) : nullptr;
  return json;
}

tl::expected<nlohmann::json, std::string> keychain_status(const DataDirResolver& resolve_dir) {
  const KeychainStatus status = get_keychain_status(resolve_dir);
  return nlohmann::json{
      {"available", status.available},
      {"degraded", status.degraded},
      {"fallback_supported", status.fallback_supported},
      {"fallback_enabled", status.fallback_enabled},
      {"degraded_reason", status.degraded_reason ? nlohmann::json(*status.degraded_reason) : nlohmann::json()},
  };
}

}  // namespace jb::host
