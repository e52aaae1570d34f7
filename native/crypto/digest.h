#pragma once
// SHA-2 digests and HMAC (OpenSSL). All functions are thread-safe and take
// inputs of any length, the empty input included. A failure inside OpenSSL
// (only possible when memory runs out) is a broken invariant and aborts.

#include "native/common/bytes.h"
#include "native/crypto/secret.h"

namespace jb::crypto {

inline constexpr std::size_t kSha256Size = 32;
inline constexpr std::size_t kSha512Size = 64;

Bytes sha256(ByteView data);
Bytes sha512(ByteView data);

// The MAC is returned as secret bytes because callers use it as key material
// (SLIP-0021 nodes, HKDF).
SecretBytes hmac_sha256(ByteView key, ByteView data);
SecretBytes hmac_sha512(ByteView key, ByteView data);

// Compares in time that depends only on the lengths.
bool constant_time_equal(ByteView a, ByteView b);

}  // namespace jb::crypto
