/*
 * Turns a libsecret, GIO or D-Bus GError into one of the keychain's error classes plus a readable
 * description, and provides fixed errors for missing items, bad encoding and invalid attributes.
 * classify_error works on a copy, so the caller's const error is never changed, and reads the
 * message only after stripping any remote prefix. The class depends only on the error's domain and
 * code.
 */
#include "native/host/secrets/keychain_error.h"

#include <gio/gio.h>
#include <libsecret/secret.h>

namespace jb::host::keychain {
namespace {

// Only these six domain/code pairs count as no storage access; any other code in these domains, or
// any other domain, falls through to false.
bool is_no_storage_access(const GError& error) {
  if (error.domain == SECRET_ERROR) {
    return error.code == SECRET_ERROR_IS_LOCKED || error.code == SECRET_ERROR_NO_SUCH_OBJECT;
  }
  if (error.domain == G_DBUS_ERROR) {
    return error.code == G_DBUS_ERROR_ACCESS_DENIED || error.code == G_DBUS_ERROR_AUTH_FAILED;
  }
  if (error.domain == G_IO_ERROR) {
    return error.code == G_IO_ERROR_CANCELLED || error.code == G_IO_ERROR_PERMISSION_DENIED;
  }
  return false;
}

}  // namespace

Error classify_error(const GError& error) {
  // Remote errors carry a "GDBus.Error:<name>: " prefix that helps nobody
  // reading the message.
  GError* copy = g_error_copy(&error);
  g_dbus_error_strip_remote_error(copy);
  // A GError may have a null message, so "unknown error" stands in for it.
  const std::string text = copy->message != nullptr ? copy->message : "unknown error";
  // The text has already been copied into a std::string, so freeing the copy here leaves nothing
  // dangling.
  g_error_free(copy);
  // Checks the original error; the class depends only on domain and code, not on the stripped
  // message.
  if (is_no_storage_access(error)) {
    return {ErrorClass::kNoStorageAccess, "Couldn't access platform secure storage: " + text};
  }
  return {ErrorClass::kPlatformFailure, "Platform secure storage failure: " + text};
}

Error no_entry_error() { return {ErrorClass::kNoEntry, "No matching entry found in secure storage"}; }

Error bad_encoding_error() { return {ErrorClass::kBadEncoding, "Data is not UTF-8 encoded"}; }

// Builds, for example, "Attribute user is invalid: cannot be empty" from ("user", "cannot be
// empty").
Error invalid_attribute_error(std::string_view attribute, std::string_view reason) {
  return {ErrorClass::kInvalidAttribute,
          "Attribute " + std::string(attribute) + " is invalid: " + std::string(reason)};
}

}  // namespace jb::host::keychain
