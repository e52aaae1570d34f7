#pragma once
// Opening the store's database file, "store1.db" in the application data
// directory, with its key from the database key store.
//
// - A file that exists (and is not empty) is opened with the stored key.
//   When the key store holds no key, or the file turns out to be a plain
//   SQLite file, it is opened without one: a database written without a key
//   is still read.
// - Otherwise the key store's key (a new one when it holds none) encrypts a
//   new file.
// A database whose key cannot be read is never deleted or overwritten: the
// failure is returned and the file stays as it was.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "native/host/secrets/database_key.h"
#include "native/store/db/database.h"
#include "native/store/engine/errors.h"

namespace jb::store {

inline constexpr std::string_view kStoreFileName = "store1.db";

// Where the key comes from; injected so tests need no keychain. Both are
// given the data directory; errors are texts for the user.
struct DatabaseKeySource {
  // The stored key; an empty optional when none is stored.
  std::function<tl::expected<std::optional<host::DatabaseKey>, std::string>(const std::filesystem::path&)> load;
  // The stored key, else a new one, stored before it is returned.
  std::function<tl::expected<host::DatabaseKey, std::string>(const std::filesystem::path&)> get_or_create;
};

struct OpenedDatabase {
  Database db;
  // Where the key is kept; nullopt for a database without a key.
  std::optional<host::DatabaseKeyLocation> key_location;
};

// Opens or creates `dir`/store1.db (creating `dir` when missing). Key store
// failures are DatabaseKeyError; database failures SqliteError (a wrong key
// is SQLITE_NOTADB, "file is not a database").
tl::expected<OpenedDatabase, StoreError> open_store_database(const std::filesystem::path& dir,
                                                            const DatabaseKeySource& keys);

}  // namespace jb::store
