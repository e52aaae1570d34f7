#pragma once
// Fingerprints of timestamp sets. A timestamp's fingerprint is the first 12
// bytes of the SHA-256 digest of its 16 bytes; a set's fingerprint is the XOR
// of its elements' (12 zero bytes for the empty set), so fingerprints of
// adjacent ranges combine by XOR. The index stores one as two 48-bit
// integers, `h1` (bytes 0-5, big-endian) and `h2` (bytes 6-11).

#include <array>
#include <cstdint>

#include "native/store/engine/timestamp.h"

namespace jb::store {

inline constexpr std::size_t kFingerprintSize = 12;
using Fingerprint = std::array<std::uint8_t, kFingerprintSize>;

// The stored form. Both halves lie in [0, 2^48).
struct FingerprintHalves {
  std::int64_t h1 = 0;
  std::int64_t h2 = 0;

  FingerprintHalves& operator^=(const FingerprintHalves& other) {
    h1 ^= other.h1;
    h2 ^= other.h2;
    return *this;
  }
  friend FingerprintHalves operator^(FingerprintHalves a, const FingerprintHalves& b) { return a ^= b; }
  bool operator==(const FingerprintHalves&) const = default;
};

Fingerprint timestamp_fingerprint(const TimestampBytes& timestamp);
FingerprintHalves to_halves(const Fingerprint& fingerprint);
Fingerprint from_halves(const FingerprintHalves& halves);

}  // namespace jb::store
