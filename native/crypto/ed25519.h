#pragma once
// Ed25519 signatures (RFC 8032, libsodium). Thread-safe.

#include <cstddef>
#include <string>

#include <tl/expected.hpp>

#include "native/common/bytes.h"
#include "native/crypto/secret.h"

namespace jb::crypto {

inline constexpr std::size_t kEd25519SeedSize = 32;
inline constexpr std::size_t kEd25519PublicKeySize = 32;
inline constexpr std::size_t kEd25519SignatureSize = 64;

struct Ed25519KeyPair {
  SecretBytes secret_key;  // libsodium's 64-byte form: seed, then public key
  Bytes public_key;        // 32 bytes
};

// The key pair whose private key is the 32-byte `seed` (RFC 8032's private
// key). Fails only on a seed of another length.
tl::expected<Ed25519KeyPair, std::string> ed25519_from_seed(ByteView seed);

// The 64-byte detached signature of `message`.
Bytes ed25519_sign(const Ed25519KeyPair& key_pair, ByteView message);

// False for a signature or key of the wrong length as well as a bad signature.
bool ed25519_verify(ByteView public_key, ByteView message, ByteView signature);

}  // namespace jb::crypto
