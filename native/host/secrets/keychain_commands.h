#pragma once
// The secret store's four host commands: keychain_read, keychain_write,
// keychain_clear and keychain_status, and the decoders of their arguments.
//
// The backend is chosen afresh by every command: the system keychain when
// its probe succeeds, otherwise the encrypted fallback files, and those only
// when the configuration ("config.json" in the data directory, read afresh)
// enables them. Errors are the plain message strings the page shows.
// Synchronous; run on the main thread. Passwords and values are wiped when
// the argument records that hold them are destroyed, which the commands do
// before returning (they take the records by value).

#include <optional>
#include <string>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

#include "native/crypto/secret.h"
#include "native/host/commands_config.h"

namespace jb::host {

// Argument "entry" of keychain_read and keychain_clear.
struct KeychainEntry {
  std::string service;  // accepted and ignored: items always use "io.jotterbox.desktop"
  std::string key;
  std::optional<crypto::SecretString> password;  // fallback password; null and absent are the same
};

// Argument "request" of keychain_write.
struct KeychainWriteRequest {
  std::string service;  // accepted and ignored
  std::string key;
  crypto::SecretString value;
  std::optional<crypto::SecretString> password;
};

// "service" and "key" are required strings, "password" a string or null;
// other keys are ignored. Errors name the key: "missing field \"key\"",
// "invalid type for \"password\": expected a string or null", ...
tl::expected<KeychainEntry, std::string> decode_keychain_entry(const nlohmann::json& value);
// As above, plus "value", a required string.
tl::expected<KeychainWriteRequest, std::string> decode_keychain_write_request(const nlohmann::json& value);

// The decoders cannot wipe a const input: callers wipe their copy of the
// argument object with jb::wipe_json_strings (native/common/wipe.h).

// Success: the secret as a JSON string, or null when none is stored.
tl::expected<nlohmann::json, std::string> keychain_read(KeychainEntry entry, const DataDirResolver& resolve_dir);
// Success: null.
tl::expected<nlohmann::json, std::string> keychain_write(KeychainWriteRequest request,
                                                         const DataDirResolver& resolve_dir);
// Success: null. No password is needed.
tl::expected<nlohmann::json, std::string> keychain_clear(KeychainEntry entry, const DataDirResolver& resolve_dir);

struct KeychainStatus {
  bool available = false;
  bool degraded = false;
  bool fallback_supported = true;
  bool fallback_enabled = false;
  std::optional<std::string> degraded_reason;
  bool operator==(const KeychainStatus&) const = default;
};

inline constexpr const char* kDegradedReasonFallback = "Using encrypted local fallback storage";
inline constexpr const char* kDegradedReasonUnavailable =
    "System keychain unavailable. Enable encrypted fallback and provide a fallback password.";

// Never fails: a data directory that cannot be resolved counts as the
// fallback being disabled.
KeychainStatus get_keychain_status(const DataDirResolver& resolve_dir);

// {"available", "degraded", "fallback_supported", "fallback_enabled",
//  "degraded_reason"} in that order.
nlohmann::ordered_json keychain_status_to_json(const KeychainStatus& status);

// The command: the record above as JSON (nlohmann::json orders keys by name;
// use keychain_status_to_json where the declared order must be kept).
tl::expected<nlohmann::json, std::string> keychain_status(const DataDirResolver& resolve_dir);

}  // namespace jb::host
