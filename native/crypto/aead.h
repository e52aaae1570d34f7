#pragma once
// Authenticated encryption. Both ciphers append their 16-byte tag to the
// ciphertext and take optional associated data. Thread-safe.
//
// Decryption fails as a whole (no plaintext is released) when the key, the
// nonce, the associated data or any ciphertext bit differs from encryption.

#include <cstddef>
#include <string>

#include <tl/expected.hpp>

#include "native/common/bytes.h"
#include "native/crypto/secret.h"

namespace jb::crypto {

inline constexpr std::size_t kAeadKeySize = 32;
inline constexpr std::size_t kAeadTagSize = 16;
inline constexpr std::size_t kXChaChaNonceSize = 24;
inline constexpr std::size_t kAesGcmNonceSize = 12;

// XChaCha20-Poly1305 (IETF construction, libsodium). Key 32 bytes, nonce 24.
tl::expected<Bytes, std::string> xchacha20poly1305_encrypt(ByteView key, ByteView nonce, ByteView plaintext,
                                                           ByteView associated_data = {});
tl::expected<SecretBytes, std::string> xchacha20poly1305_decrypt(ByteView key, ByteView nonce,
                                                                 ByteView ciphertext_and_tag,
                                                                 ByteView associated_data = {});

// AES-256-GCM (OpenSSL). Key 32 bytes; the nonce may have any non-zero
// length, 12 bytes being the standard one.
tl::expected<Bytes, std::string> aes256gcm_encrypt(ByteView key, ByteView nonce, ByteView plaintext,
                                                   ByteView associated_data = {});
tl::expected<SecretBytes, std::string> aes256gcm_decrypt(ByteView key, ByteView nonce, ByteView ciphertext_and_tag,
                                                         ByteView associated_data = {});

}  // namespace jb::crypto
