#pragma once
// How the keychain half sorts the errors of the Secret Service (libsecret,
// D-Bus) into its error classes, and the description each class carries
// after the caller's prefix ("Keychain read failed: " and so on).

#include <glib.h>

#include <string>
#include <string_view>

namespace jb::host::keychain {

enum class ErrorClass {
  kPlatformFailure,   // "Platform secure storage failure: " + text
  kNoStorageAccess,   // "Couldn't access platform secure storage: " + text
  kNoEntry,           // "No matching entry found in secure storage"
  kBadEncoding,       // "Data is not UTF-8 encoded"
  kInvalidAttribute,  // "Attribute <name> is invalid: <reason>"
};

struct Error {
  ErrorClass kind;
  std::string description;
};

// A locked or missing collection, a refused or dismissed unlock and a denied
// D-Bus access mean the storage exists but cannot be used: no storage
// access. Everything else (no session bus, no Secret Service on it, protocol
// errors) is a platform failure.
Error classify_error(const GError& error);

Error no_entry_error();
Error bad_encoding_error();
Error invalid_attribute_error(std::string_view attribute, std::string_view reason);

}  // namespace jb::host::keychain
