#include "native/crypto/sodium_init.h"

#include <sodium.h>

#include <cstdlib>

namespace jb::crypto::detail {

void ensure_sodium() {
  // sodium_init is itself idempotent and thread-safe; the static only saves
  // the call. It fails only when the random source cannot be opened, and
  // nothing in this program can work without one.
  static const bool ready = sodium_init() >= 0;
  if (!ready) std::abort();
}

}  // namespace jb::crypto::detail
