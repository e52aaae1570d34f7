#pragma once
// Key derivation: HKDF-SHA-256 (RFC 5869), PBKDF2-HMAC-SHA-512/-256
// (RFC 8018) through OpenSSL, and Argon2id version 0x13 through libsodium.
// Thread-safe. Errors are descriptions meant to follow a caller's prefix.

#include <cstddef>
#include <cstdint>
#include <string>

#include <tl/expected.hpp>

#include "native/common/bytes.h"
#include "native/crypto/secret.h"

namespace jb::crypto {

// `length` from 1 to 255 * 32. An empty salt means the RFC's default salt.
tl::expected<SecretBytes, std::string> hkdf_sha256(ByteView input_key, ByteView salt, ByteView info,
                                                   std::size_t length);

// `iterations` >= 1, `length` >= 1.
tl::expected<SecretBytes, std::string> pbkdf2_hmac_sha512(ByteView password, ByteView salt,
                                                          std::uint32_t iterations, std::size_t length);
tl::expected<SecretBytes, std::string> pbkdf2_hmac_sha256(ByteView password, ByteView salt,
                                                          std::uint32_t iterations, std::size_t length);

struct Argon2idParams {
  std::uint32_t passes = 2;           // time cost
  std::uint32_t memory_kib = 19456;   // memory cost
  std::uint32_t parallelism = 1;      // lanes; libsodium computes exactly one
  std::size_t length = 32;            // output bytes
};

inline constexpr std::size_t kArgon2SaltSize = 16;

// Argon2id v0x13 without secret value or associated data. The salt must be
// exactly 16 bytes; fails also when the memory cannot be allocated.
tl::expected<SecretBytes, std::string> argon2id(ByteView password, ByteView salt,
                                                const Argon2idParams& params = {});

}  // namespace jb::crypto
