#pragma once
// The keychain half of the secret store: one Secret Service item per key
// (libsecret), with the attributes "service" = "io.jotterbox.desktop" and
// "account" = the key, holding the secret's UTF-8 bytes, in the default
// collection.
//
// Every call talks to the Secret Service afresh over the D-Bus session bus
// (libsecret's synchronous API, which blocks the calling thread); nothing is
// cached here. Meant for the main thread. Returned secrets are the caller's;
// libsecret's copies live in its wiping secure memory.

#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "native/crypto/secret.h"

namespace jb::host::keychain {

inline constexpr std::string_view kServiceName = "io.jotterbox.desktop";
inline constexpr std::string_view kProbeAccount = "__probe__";

// True when the Secret Service answers a search for the probe account
// (nothing is read, unlocked or written). Without a session bus or a Secret
// Service on it, false, so that the fallback can take over.
bool is_available();

// The secret under `key`; an empty optional when there is none. Errors:
// "Keychain init failed: " + description (empty key or one holding NUL),
// "Keychain unavailable — no system secret service found" (platform
// failure), "Keychain read failed: " + description (other classes, for
// example "Data is not UTF-8 encoded").
tl::expected<std::optional<crypto::SecretString>, std::string> read(std::string_view key);

// Stores `value`, replacing an earlier item of the key. Errors:
// "Keychain init failed: " + description, "Keychain write failed: " + description.
tl::expected<void, std::string> write(std::string_view key, std::string_view value);

// Deletes the key's item; a missing item is success. Errors:
// "Keychain init failed: " + description, "Keychain clear failed: " + description.
tl::expected<void, std::string> clear(std::string_view key);

}  // namespace jb::host::keychain
