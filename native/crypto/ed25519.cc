/*
 * Builds Ed25519 key pairs from a 32-byte seed and signs and verifies detached signatures through
 * libsodium, calling ensure_sodium first each time. Sizes are checked before any buffer reaches
 * libsodium, whose key and signature arguments are fixed-length pointers without lengths.
 */
#include "native/crypto/ed25519.h"

#include <sodium.h>

#include "native/crypto/sodium_init.h"

namespace jb::crypto {

tl::expected<Ed25519KeyPair, std::string> ed25519_from_seed(ByteView seed) {
  detail::ensure_sodium();
  if (seed.size() != crypto_sign_SEEDBYTES) return tl::unexpected(std::string("seed must be 32 bytes"));
  Ed25519KeyPair pair{SecretBytes(crypto_sign_SECRETKEYBYTES), Bytes(crypto_sign_PUBLICKEYBYTES)};
  crypto_sign_seed_keypair(pair.public_key.data(), pair.secret_key.data(), seed.data());
  return pair;
}

Bytes ed25519_sign(const Ed25519KeyPair& key_pair, ByteView message) {
  detail::ensure_sodium();
  static const std::uint8_t empty = 0;
  Bytes signature(crypto_sign_BYTES);
  // An empty message is passed as the address of a static byte with length 0. The signature-length
  // output is skipped because the buffer already has crypto_sign_BYTES.
  crypto_sign_detached(signature.data(), nullptr, message.empty() ? &empty : message.data(), message.size(),
                       key_pair.secret_key.data());
  return signature;
}

bool ed25519_verify(ByteView public_key, ByteView message, ByteView signature) {
  detail::ensure_sodium();
  static const std::uint8_t empty = 0;
  // Wrong-length inputs return false here, so libsodium never reads a short key or signature.
  if (public_key.size() != crypto_sign_PUBLICKEYBYTES || signature.size() != crypto_sign_BYTES) return false;
  return crypto_sign_verify_detached(signature.data(), message.empty() ? &empty : message.data(), message.size(),
                                     public_key.data()) == 0;
}

}  // namespace jb::crypto
