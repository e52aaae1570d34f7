#include "native/store/engine/random.h"

#include <cstdlib>

#include <sodium.h>

namespace jb::store {

void random_fill(std::span<std::uint8_t> out) {
  // sodium_init picks and opens the random source once; it is safe to call
  // from several threads and returns 1 when already done.
  static const int initialised = sodium_init();
  if (initialised < 0) std::abort();
  randombytes_buf(out.data(), out.size());
}

}  // namespace jb::store
