#include "native/store/engine/store_database.h"

#include <sqlite3.h>

#include <system_error>

namespace jb::store {
namespace {

tl::unexpected<StoreError> key_failure(std::string message) {
  return tl::unexpected(StoreError(DatabaseKeyError{std::move(message)}));
}

// A file of zero bytes is what an interrupted first creation leaves; it
// holds no data and is treated as absent, so it is never opened as a plain
// database.
bool holds_database(const std::filesystem::path& path) {
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  return !error && size > 0;
}

}  // namespace

tl::expected<OpenedDatabase, StoreError> open_store_database(const std::filesystem::path& dir,
                                                            const DatabaseKeySource& keys) {
  std::error_code create_error;
  std::filesystem::create_directories(dir, create_error);
  if (create_error) {
    return tl::unexpected(StoreError(SqliteError{"cannot create the data directory: " + create_error.message(),
                                                 SQLITE_CANTOPEN}));
  }
  const auto path = dir / kStoreFileName;

  if (!holds_database(path)) {
    auto key = keys.get_or_create(dir);
    if (!key) return key_failure(std::move(key.error()));
    auto db = Database::open(path, key->key.view());
    if (!db) return tl::unexpected(StoreError(std::move(db.error())));
    return OpenedDatabase{std::move(*db), key->location};
  }

  auto key = keys.load(dir);
  if (!key) return key_failure(std::move(key.error()));
  if (!*key) {
    auto db = Database::open(path, std::nullopt);
    if (!db) return tl::unexpected(StoreError(std::move(db.error())));
    return OpenedDatabase{std::move(*db), std::nullopt};
  }
  auto db = Database::open(path, (*key)->key.view());
  if (db) return OpenedDatabase{std::move(*db), (*key)->location};
  if ((db.error().code & 0xff) == SQLITE_NOTADB) {
    // Either the key does not fit or the file was written without a key.
    if (auto plain = Database::open(path, std::nullopt)) return OpenedDatabase{std::move(*plain), std::nullopt};
  }
  return tl::unexpected(StoreError(std::move(db.error())));
}

}  // namespace jb::store
