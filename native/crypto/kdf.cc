/*
 * Derives keys with HKDF-SHA-256 and PBKDF2 through OpenSSL, and with Argon2id through libsodium.
 * Every size and count is checked against int or library limits before the call. Each function
 * allocates a SecretBytes of the requested length, fills it, and returns it or a text error.
 * OpenSSL failures take their message from the thread's error queue through openssl_error, which
 * also empties it. Empty inputs are passed as the address of kEmpty, so no library receives a null
 * pointer, and the length passed with that address is always zero.
 */
#include "native/crypto/kdf.h"

#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <sodium.h>

#include <limits>
#include <memory>

#include "native/crypto/sodium_init.h"

namespace jb::crypto {
namespace {

// A single addressable byte whose address is passed as the data pointer of any empty input; the
// length passed alongside is zero.
const std::uint8_t kEmpty = 0;

// Takes the earliest queued OpenSSL error and then empties the queue, so a leftover error cannot
// be reported by a later failure; returns `fallback` when the queue held nothing.
std::string openssl_error(const char* fallback) {
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return fallback;
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return text;
}

tl::expected<SecretBytes, std::string> pbkdf2(const EVP_MD* md, ByteView password, ByteView salt,
                                              std::uint32_t iterations, std::size_t length) {
  if (iterations == 0) return tl::unexpected(std::string("iteration count must be at least 1"));
  // OpenSSL's PBKDF2 takes int sizes and counts, so anything above INT_MAX is refused here instead
  // of being cut short by the casts in the call below.
  if (length == 0 || length > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    return tl::unexpected(std::string("invalid output length"));
  }
  if (password.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()) ||
      salt.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()) ||
      iterations > static_cast<std::uint32_t>(std::numeric_limits<int>::max())) {
    return tl::unexpected(std::string("input too large"));
  }
  SecretBytes out(length);
  const char* password_text = password.empty() ? reinterpret_cast<const char*>(&kEmpty)
                                               : reinterpret_cast<const char*>(password.data());
  // PKCS5_PBKDF2_HMAC returns 1 on success; any other value is reported with the queued OpenSSL
  // error text.
  if (PKCS5_PBKDF2_HMAC(password_text, static_cast<int>(password.size()), salt.empty() ? &kEmpty : salt.data(),
                        static_cast<int>(salt.size()), static_cast<int>(iterations), md,
                        static_cast<int>(length), out.data()) != 1) {
    return tl::unexpected(openssl_error("PBKDF2 failed"));
  }
  return out;
}

}  // namespace

tl::expected<SecretBytes, std::string> hkdf_sha256(ByteView input_key, ByteView salt, ByteView info,
                                                   std::size_t length) {
  // HKDF can emit at most 255 blocks of the 32-byte SHA-256 output, so 8160 bytes is the ceiling;
  // zero is refused as well.
  if (length == 0 || length > 255 * 32) return tl::unexpected(std::string("invalid output length"));
  // The HKDF algorithm is fetched from the default library context on each call, and the
  // unique_ptrs free both it and its context on every return path.
  std::unique_ptr<EVP_KDF, decltype(&EVP_KDF_free)> kdf(EVP_KDF_fetch(nullptr, "HKDF", nullptr), &EVP_KDF_free);
  if (!kdf) return tl::unexpected(openssl_error("HKDF unavailable"));
  std::unique_ptr<EVP_KDF_CTX, decltype(&EVP_KDF_CTX_free)> context(EVP_KDF_CTX_new(kdf.get()),
                                                                      &EVP_KDF_CTX_free);
  if (!context) return tl::unexpected(openssl_error("HKDF unavailable"));

  // The parameter array holds non-const pointers by OpenSSL's design; it
  // only reads through them.
  const auto as_param = [](const char* name, ByteView bytes) {
    return OSSL_PARAM_construct_octet_string(
        name, const_cast<std::uint8_t*>(bytes.empty() ? &kEmpty : bytes.data()), bytes.size());
  };
  // A mutable array because the constructor takes a non-const char pointer; the size argument 0
  // lets OpenSSL take the length from the terminating NUL.
  char digest_name[] = "SHA256";
  // Five slots cover digest, key, the optional salt, info and the end marker.
  OSSL_PARAM params[5];
  std::size_t count = 0;
  params[count++] = OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest_name, 0);
  params[count++] = as_param(OSSL_KDF_PARAM_KEY, input_key);
  // Left out, the salt defaults to HashLen zero bytes, which is what an empty
  // salt means in RFC 5869.
  if (!salt.empty()) params[count++] = as_param(OSSL_KDF_PARAM_SALT, salt);
  params[count++] = as_param(OSSL_KDF_PARAM_INFO, info);
  params[count] = OSSL_PARAM_construct_end();

  SecretBytes out(length);
  // The parameters are applied to the context and exactly out.size() bytes are derived in this one
  // call.
  if (EVP_KDF_derive(context.get(), out.data(), out.size(), params) != 1) {
    return tl::unexpected(openssl_error("HKDF failed"));
  }
  return out;
}

tl::expected<SecretBytes, std::string> pbkdf2_hmac_sha512(ByteView password, ByteView salt,
                                                          std::uint32_t iterations, std::size_t length) {
  return pbkdf2(EVP_sha512(), password, salt, iterations, length);
}

tl::expected<SecretBytes, std::string> pbkdf2_hmac_sha256(ByteView password, ByteView salt,
                                                          std::uint32_t iterations, std::size_t length) {
  return pbkdf2(EVP_sha256(), password, salt, iterations, length);
}

tl::expected<SecretBytes, std::string> argon2id(ByteView password, ByteView salt, const Argon2idParams& params) {
  detail::ensure_sodium();
  // libsodium's crypto_pwhash takes the salt as a bare pointer with no length, so any size other
  // than crypto_pwhash_SALTBYTES is refused.
  if (salt.size() != crypto_pwhash_SALTBYTES) {
    return tl::unexpected("salt must be " + std::to_string(crypto_pwhash_SALTBYTES) + " bytes");
  }
  // crypto_pwhash has no lanes argument, so only a parallelism of 1 describes what it actually
  // computes.
  if (params.parallelism != 1) return tl::unexpected(std::string("only one lane is supported"));
  if (params.length < crypto_pwhash_BYTES_MIN || params.length > crypto_pwhash_BYTES_MAX) {
    return tl::unexpected(std::string("invalid output length"));
  }
  if (params.passes < crypto_pwhash_argon2id_OPSLIMIT_MIN) {
    return tl::unexpected(std::string("time cost too small"));
  }
  // The cast comes before the multiplication so the KiB-to-bytes product is formed in size_t; the
  // default 19456 KiB gives 19,922,944 bytes.
  const std::size_t memory_bytes = static_cast<std::size_t>(params.memory_kib) * 1024;
  if (memory_bytes < crypto_pwhash_argon2id_MEMLIMIT_MIN || memory_bytes > crypto_pwhash_argon2id_MEMLIMIT_MAX) {
    return tl::unexpected(std::string("memory cost out of range"));
  }
  if (password.size() > crypto_pwhash_PASSWD_MAX) return tl::unexpected(std::string("password too long"));
  SecretBytes out(params.length);
  if (crypto_pwhash(out.data(), out.size(), reinterpret_cast<const char*>(password.empty() ? &kEmpty : password.data()),
                    password.size(), salt.data(), params.passes, memory_bytes, crypto_pwhash_ALG_ARGON2ID13) != 0) {
    // libsodium's only run-time failure is the memory allocation.
    return tl::unexpected(std::string("out of memory"));
  }
  return out;
}

}  // namespace jb::crypto
