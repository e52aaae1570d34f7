/*
 * Serialises a SqliteError into its JSON record with the type tag, message and code.
 */
#include "native/store/db/sqlite_error.h"

namespace jb::store {

nlohmann::json to_json(const SqliteError& error) {
  return {{"type", SqliteError::kType}, {"error", {{"message", error.message}, {"code", error.code}}}};
}

}  // namespace jb::store
