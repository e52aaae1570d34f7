/*
 * Checks classify_error with a table of GErrors: each case builds an error, classifies it, frees
 * it and then compares the class and the full description. The cases cover both classes and show a
 * remote D-Bus prefix being stripped. The three fixed constructors are then checked against their
 * exact texts.
 */
#include "native/host/secrets/keychain_error.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <libsecret/secret.h>

namespace jb::host::keychain {
namespace {

// The ServiceUnknown case starts with "GDBus.Error:org.freedesktop.DBus.Error.ServiceUnknown: ",
// and the expected description keeps only "The name is not activatable". The NOT_FOUND case shows
// that a GIO code outside the listed pair is a platform failure.
TEST(KeychainError, ClassesAndDescriptions) {
  const struct {
    GQuark domain;
    int code;
    const char* message;
    ErrorClass kind;
    const char* description;
  } cases[] = {
      {SECRET_ERROR, SECRET_ERROR_IS_LOCKED, "Cannot store in a locked collection", ErrorClass::kNoStorageAccess,
       "Couldn't access platform secure storage: Cannot store in a locked collection"},
      {SECRET_ERROR, SECRET_ERROR_NO_SUCH_OBJECT, "No such collection", ErrorClass::kNoStorageAccess,
       "Couldn't access platform secure storage: No such collection"},
      {G_IO_ERROR, G_IO_ERROR_CANCELLED, "Operation was cancelled", ErrorClass::kNoStorageAccess,
       "Couldn't access platform secure storage: Operation was cancelled"},
      {SECRET_ERROR, SECRET_ERROR_PROTOCOL, "Received invalid secret", ErrorClass::kPlatformFailure,
       "Platform secure storage failure: Received invalid secret"},
      {G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN,
       "GDBus.Error:org.freedesktop.DBus.Error.ServiceUnknown: The name is not activatable",
       ErrorClass::kPlatformFailure, "Platform secure storage failure: The name is not activatable"},
      {G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Could not connect: No such file or directory",
       ErrorClass::kPlatformFailure, "Platform secure storage failure: Could not connect: No such file or directory"},
  };
  for (const auto& c : cases) {
    // The literal constructor uses the message as given, with no format expansion.
    GError* error = g_error_new_literal(c.domain, c.code, c.message);
    const Error sorted = classify_error(*error);
    // Freeing before the checks is fine because the returned Error owns its strings.
    g_error_free(error);
    EXPECT_EQ(sorted.kind, c.kind) << c.message;
    EXPECT_EQ(sorted.description, c.description);
  }
  // These descriptions do not depend on any GError, so each is compared directly.
  EXPECT_EQ(no_entry_error().description, "No matching entry found in secure storage");
  EXPECT_EQ(bad_encoding_error().description, "Data is not UTF-8 encoded");
  EXPECT_EQ(invalid_attribute_error("user", "cannot be empty").description,
            "Attribute user is invalid: cannot be empty");
}

}  // namespace
}  // namespace jb::host::keychain
