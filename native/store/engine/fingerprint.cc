/*
 * Derives a timestamp's 12-byte fingerprint from the start of its SHA-256 digest, and converts it
 * to and from the stored pair of 48-bit integers. to_halves and from_halves are inverses.
 */
#include "native/store/engine/fingerprint.h"

#include <algorithm>

#include <openssl/sha.h>

namespace jb::store {

Fingerprint timestamp_fingerprint(const TimestampBytes& timestamp) {
  std::array<std::uint8_t, SHA256_DIGEST_LENGTH> digest;
  SHA256(timestamp.data(), timestamp.size(), digest.data());
  Fingerprint fingerprint;
  std::copy_n(digest.begin(), fingerprint.size(), fingerprint.begin());
  return fingerprint;
}

FingerprintHalves to_halves(const Fingerprint& fingerprint) {
  FingerprintHalves halves;
  for (int i = 0; i < 6; ++i) {
    // Each step shifts in the next byte, so byte 0 ends up in the top bits. Six bytes keep each
    // half below 2^48, so it is never negative.
    halves.h1 = halves.h1 << 8 | fingerprint[i];
    halves.h2 = halves.h2 << 8 | fingerprint[6 + i];
  }
  return halves;
}

Fingerprint from_halves(const FingerprintHalves& halves) {
  Fingerprint fingerprint;
  for (int i = 0; i < 6; ++i) {
    // The cast keeps the low 8 bits of each shift, so byte i takes bits 8*(5-i) up.
    fingerprint[i] = static_cast<std::uint8_t>(halves.h1 >> (8 * (5 - i)));
    fingerprint[6 + i] = static_cast<std::uint8_t>(halves.h2 >> (8 * (5 - i)));
  }
  return fingerprint;
}

}  // namespace jb::store
