/*
 * Computes SHA-256 and SHA-512 digests and HMACs through OpenSSL's one-shot calls, sizing each
 * output from the chosen hash (32 or 64 bytes). It also compares byte strings with OpenSSL's
 * constant-time comparison.
 */
#include "native/crypto/digest.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstdlib>

namespace jb::crypto {
namespace {

// OpenSSL treats a null pointer with length 0 inconsistently across entry
// points; a real address avoids the question.
const std::uint8_t kEmpty = 0;
const std::uint8_t* non_null(ByteView bytes) { return bytes.empty() ? &kEmpty : bytes.data(); }

Bytes digest(const EVP_MD* md, ByteView data) {
  Bytes out(static_cast<std::size_t>(EVP_MD_get_size(md)));
  unsigned int size = 0;
  if (EVP_Digest(non_null(data), data.size(), out.data(), &size, md, nullptr) != 1) std::abort();
  return out;
}

SecretBytes hmac(const EVP_MD* md, ByteView key, ByteView data) {
  SecretBytes out(static_cast<std::size_t>(EVP_MD_get_size(md)));
  unsigned int size = 0;
  // The key length is passed as int, the data length as size_t.
  if (HMAC(md, non_null(key), static_cast<int>(key.size()), non_null(data), data.size(), out.data(), &size) ==
      nullptr) {
    std::abort();
  }
  return out;
}

}  // namespace

Bytes sha256(ByteView data) { return digest(EVP_sha256(), data); }
Bytes sha512(ByteView data) { return digest(EVP_sha512(), data); }

SecretBytes hmac_sha256(ByteView key, ByteView data) { return hmac(EVP_sha256(), key, data); }
SecretBytes hmac_sha512(ByteView key, ByteView data) { return hmac(EVP_sha512(), key, data); }

bool constant_time_equal(ByteView a, ByteView b) {
  // Unequal lengths return false at once, so timing reveals only the lengths. Equal lengths
  // compare every byte.
  return a.size() == b.size() && CRYPTO_memcmp(non_null(a), non_null(b), a.size()) == 0;
}

}  // namespace jb::crypto
