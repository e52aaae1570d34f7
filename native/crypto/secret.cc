/*
 * Zeroes memory through sodium_memzero, and builds the container wipes on it. take_secret copies a
 * string into a SecretString before wiping the original.
 */
#include "native/crypto/secret.h"

#include <sodium.h>

namespace jb::crypto {

void wipe_memory(void* data, std::size_t size) {
  // Zero-length wipes are skipped, so an empty container's data pointer is never handed on.
  if (size > 0) sodium_memzero(data, size);
}

void wipe(std::span<std::uint8_t> bytes) { wipe_memory(bytes.data(), bytes.size()); }

void wipe(std::span<char> bytes) { wipe_memory(bytes.data(), bytes.size()); }

void wipe(Bytes& bytes) {
  wipe(std::span<std::uint8_t>(bytes.data(), bytes.size()));
  bytes.clear();
}

void wipe(std::string& text) {
  wipe(std::span<char>(text.data(), text.size()));
  text.clear();
}

SecretString take_secret(std::string& source) {
  SecretString secret(source);
  wipe(source);
  return secret;
}

}  // namespace jb::crypto
