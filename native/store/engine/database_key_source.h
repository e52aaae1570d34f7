#pragma once
// The database key source backed by the host's database key store
// (native/host/secrets/database_key.h): the system keychain, else the file
// "store1.key" in the data directory. Kept apart from the engine library so
// that programs reusing the engine's index need no keychain.

#include "native/store/engine/store_database.h"

namespace jb::store {

DatabaseKeySource system_database_key_source();

}  // namespace jb::store
