#pragma once
// The database key store: the 32-byte key of "store1.db", kept in the system
// keychain under "store.database-key" when the keychain is reachable, else in
// the file "store1.key" (mode 0600) in the application data directory. Both
// hold the key as 43 characters of Base64url.
//
// A key is never replaced or deleted here: creating one where one exists
// fails. The store engine calls load_database_key for an existing database
// and get_or_create_database_key when it creates one; the location goes into
// the runtime status. Synchronous (the keychain is reached over D-Bus).

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "native/crypto/secret.h"

namespace jb::host {

inline constexpr std::string_view kDatabaseKeyName = "store.database-key";
inline constexpr std::string_view kDatabaseKeyFileName = "store1.key";
inline constexpr std::size_t kDatabaseKeySize = 32;

enum class DatabaseKeyLocation { kKeychain, kFile };

// "keychain" or "file".
std::string_view database_key_location_name(DatabaseKeyLocation location);

struct DatabaseKey {
  crypto::SecretBytes key;  // 32 bytes
  DatabaseKeyLocation location = DatabaseKeyLocation::kKeychain;
};

// The stored key: the keychain's when it has one, else the file's. An empty
// optional when neither holds one. A keychain error is returned only when
// the file holds no key either; an unreadable or malformed key is an error,
// never an absence.
tl::expected<std::optional<DatabaseKey>, std::string> load_database_key(const std::filesystem::path& dir);

// Draws a new key and stores it: in the keychain when reachable and
// writable, else in the file (creating `dir`). Fails when a key is already
// stored, or when it cannot be told whether one is.
tl::expected<DatabaseKey, std::string> create_database_key(const std::filesystem::path& dir);

// load_database_key, else create_database_key.
tl::expected<DatabaseKey, std::string> get_or_create_database_key(const std::filesystem::path& dir);

}  // namespace jb::host
