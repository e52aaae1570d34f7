/*
 * Builds the DatabaseKeySource from the host functions host::load_database_key and
 * host::get_or_create_database_key, in that order.
 */
#include "native/store/engine/database_key_source.h"

namespace jb::store {

DatabaseKeySource system_database_key_source() {
  return {host::load_database_key, host::get_or_create_database_key};
}

}  // namespace jb::store
