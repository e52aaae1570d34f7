/*
 * Fills buffers from libsodium's random generator after making sure libsodium is initialised.
 * random_bytes and random_secret allocate their buffer and pass it to fill_random.
 */
#include "native/crypto/random.h"

#include <sodium.h>

#include "native/crypto/sodium_init.h"

namespace jb::crypto {

void fill_random(std::span<std::uint8_t> out) {
  detail::ensure_sodium();
  randombytes_buf(out.data(), out.size());
}

Bytes random_bytes(std::size_t count) {
  Bytes bytes(count);
  fill_random(bytes);
  return bytes;
}

SecretBytes random_secret(std::size_t count) {
  SecretBytes bytes(count);
  fill_random(bytes.mutable_span());
  return bytes;
}

}  // namespace jb::crypto
