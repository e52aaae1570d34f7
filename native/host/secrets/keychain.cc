#include "native/host/secrets/keychain.h"

#include <gio/gio.h>
#include <libsecret/secret.h>

#include <memory>

#include "native/host/secrets/keychain_error.h"
#include "native/host/secrets/utf8.h"

namespace jb::host::keychain {
namespace {

// Items are matched on the two attributes alone, whatever schema name an
// item was stored with (secret-tool and other clients see the same items).
const SecretSchema kSchema = {
    "io.jotterbox.desktop.Secret",
    SECRET_SCHEMA_DONT_MATCH_NAME,
    {
        {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
    },
    0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

const std::string kService(kServiceName);

struct GErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, GErrorFree>;

struct ValueUnref {
  void operator()(SecretValue* value) const { secret_value_unref(value); }
};
using ValuePtr = std::unique_ptr<SecretValue, ValueUnref>;

// The entry handle: the names are checked the way an item's attributes must
// be. D-Bus strings cannot hold NUL, and cutting a key at one would make two
// keys share an item.
std::optional<Error> check_names(std::string_view account) {
  if (account.empty()) return invalid_attribute_error("user", "cannot be empty");
  if (account.find('\0') != std::string_view::npos) {
    return invalid_attribute_error("user", "cannot contain a NUL character");
  }
  return std::nullopt;
}

}  // namespace

bool is_available() {
  if (check_names(kProbeAccount)) return false;
  GError* raw_error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &raw_error);
  ErrorPtr error(raw_error);
  if (service == nullptr) return false;
  GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
  g_hash_table_insert(attributes, const_cast<char*>("service"), const_cast<char*>(kService.c_str()));
  g_hash_table_insert(attributes, const_cast<char*>("account"), const_cast<char*>(kProbeAccount.data()));
  raw_error = nullptr;
  // Creating the proxy does not reach the service; a search does (and
  // starts a D-Bus-activatable one), without unlocking or reading anything.
  GList* items = secret_service_search_sync(service, &kSchema, attributes, SECRET_SEARCH_NONE, nullptr, &raw_error);
  error.reset(raw_error);
  g_list_free_full(items, g_object_unref);
  g_hash_table_unref(attributes);
  g_object_unref(service);
  return error == nullptr;
}

tl::expected<std::optional<crypto::SecretString>, std::string> read(std::string_view key) {
  if (auto invalid = check_names(key)) return tl::unexpected("Keychain init failed: " + invalid->description);
  const std::string account(key);
  GError* raw_error = nullptr;
  ValuePtr value(secret_password_lookup_binary_sync(&kSchema, nullptr, &raw_error, "service", kService.c_str(),
                                                    "account", account.c_str(), nullptr));
  const ErrorPtr error(raw_error);
  if (error) {
    const Error sorted = classify_error(*error);
    if (sorted.kind == ErrorClass::kPlatformFailure) {
      return tl::unexpected(std::string("Keychain unavailable — no system secret service found"));
    }
    return tl::unexpected("Keychain read failed: " + sorted.description);
  }
  if (!value) return std::optional<crypto::SecretString>();
  gsize length = 0;
  const gchar* bytes = secret_value_get(value.get(), &length);
  if (!is_valid_utf8(std::string_view(bytes, length))) {
    return tl::unexpected("Keychain read failed: " + bad_encoding_error().description);
  }
  return std::optional<crypto::SecretString>(crypto::SecretString(std::string_view(bytes, length)));
}

tl::expected<void, std::string> write(std::string_view key, std::string_view value) {
  if (auto invalid = check_names(key)) return tl::unexpected("Keychain init failed: " + invalid->description);
  const std::string account(key);
  const std::string label = kService + ": " + account;
  // secret_value_new copies into libsecret's secure memory, which is wiped
  // when the value is released.
  ValuePtr secret(secret_value_new(value.data(), static_cast<gssize>(value.size()), "text/plain"));
  GError* raw_error = nullptr;
  secret_password_store_binary_sync(&kSchema, SECRET_COLLECTION_DEFAULT, label.c_str(), secret.get(), nullptr,
                                    &raw_error, "service", kService.c_str(), "account", account.c_str(), nullptr);
  const ErrorPtr error(raw_error);
  if (error) return tl::unexpected("Keychain write failed: " + classify_error(*error).description);
  return {};
}

tl::expected<void, std::string> clear(std::string_view key) {
  if (auto invalid = check_names(key)) return tl::unexpected("Keychain init failed: " + invalid->description);
  const std::string account(key);
  GError* raw_error = nullptr;
  // FALSE without an error means there was nothing to delete.
  secret_password_clear_sync(&kSchema, nullptr, &raw_error, "service", kService.c_str(), "account", account.c_str(),
                             nullptr);
  const ErrorPtr error(raw_error);
  if (error) return tl::unexpected("Keychain clear failed: " + classify_error(*error).description);
  return {};
}

}  // namespace jb::host::keychain
