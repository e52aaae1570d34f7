/*
 * Gives two authenticated ciphers one calling shape: XChaCha20-Poly1305 through libsodium and
 * AES-256-GCM through OpenSSL. Each returns the ciphertext followed by its 16-byte tag. Both AES
 * functions go through start_gcm, which checks sizes, sets up a context and feeds the associated
 * data before any message bytes, the order GCM needs. Decryption returns SecretBytes and yields
 * nothing when the tag does not verify. Lengths are checked against int limits because OpenSSL
 * takes them as int.
 */
#include "native/crypto/aead.h"

#include <openssl/evp.h>
#include <sodium.h>

#include <limits>
#include <memory>

#include "native/crypto/sodium_init.h"

namespace jb::crypto {
namespace {

const std::uint8_t kEmpty = 0;
// An empty view may have a null data pointer. The address of a real byte with length 0 always
// gives the libraries a valid pointer.
const std::uint8_t* non_null(ByteView bytes) { return bytes.empty() ? &kEmpty : bytes.data(); }

// The largest length OpenSSL's int parameters accept. Longer inputs are refused so that the casts
// below never truncate.
constexpr std::size_t kMaxInt = static_cast<std::size_t>(std::numeric_limits<int>::max());

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// Returns a context ready for message bytes. The unique_ptr frees it on every early return.
tl::expected<CipherContext, std::string> start_gcm(ByteView key, ByteView nonce, ByteView associated_data,
                                                   bool encrypt) {
  if (key.size() != kAeadKeySize) return tl::unexpected(std::string("key must be 32 bytes"));
  if (nonce.empty() || nonce.size() > kMaxInt) return tl::unexpected(std::string("invalid nonce length"));
  if (associated_data.size() > kMaxInt) return tl::unexpected(std::string("associated data too large"));
  CipherContext context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  const auto init = encrypt ? &EVP_EncryptInit_ex : &EVP_DecryptInit_ex;
  int unused = 0;
  // The first init only picks the cipher, so the nonce length can be set before the second init
  // supplies the key and nonce. The length must be set before the nonce is given.
  if (!context || init(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonce.size()), nullptr) != 1 ||
      init(context.get(), nullptr, nullptr, key.data(), nonce.data()) != 1) {
    return tl::unexpected(std::string("cipher setup failed"));
  }
  if (!associated_data.empty()) {
    // Associated data goes through Update with a null output buffer, so it is authenticated
    // without producing ciphertext.
    const auto update = encrypt ? &EVP_EncryptUpdate : &EVP_DecryptUpdate;
    if (update(context.get(), nullptr, &unused, associated_data.data(), static_cast<int>(associated_data.size())) !=
        1) {
      return tl::unexpected(std::string("cipher setup failed"));
    }
  }
  return context;
}

}  // namespace

tl::expected<Bytes, std::string> xchacha20poly1305_encrypt(ByteView key, ByteView nonce, ByteView plaintext,
                                                           ByteView associated_data) {
  // Runs before any libsodium call.
  detail::ensure_sodium();
  if (key.size() != crypto_aead_xchacha20poly1305_ietf_KEYBYTES) {
    return tl::unexpected(std::string("key must be 32 bytes"));
  }
  if (nonce.size() != crypto_aead_xchacha20poly1305_ietf_NPUBBYTES) {
    return tl::unexpected(std::string("nonce must be 24 bytes"));
  }
  if (plaintext.size() > crypto_aead_xchacha20poly1305_ietf_MESSAGEBYTES_MAX) {
    return tl::unexpected(std::string("message too long"));
  }
  // Room for the ciphertext plus the 16-byte tag. size then reports how many bytes were actually
  // written.
  Bytes out(plaintext.size() + crypto_aead_xchacha20poly1305_ietf_ABYTES);
  unsigned long long size = 0;
  crypto_aead_xchacha20poly1305_ietf_encrypt(out.data(), &size, non_null(plaintext), plaintext.size(),
                                             non_null(associated_data), associated_data.size(), nullptr,
                                             nonce.data(), key.data());
  out.resize(static_cast<std::size_t>(size));
  return out;
}

tl::expected<SecretBytes, std::string> xchacha20poly1305_decrypt(ByteView key, ByteView nonce,
                                                                 ByteView ciphertext_and_tag,
                                                                 ByteView associated_data) {
  detail::ensure_sodium();
  if (key.size() != crypto_aead_xchacha20poly1305_ietf_KEYBYTES) {
    return tl::unexpected(std::string("key must be 32 bytes"));
  }
  if (nonce.size() != crypto_aead_xchacha20poly1305_ietf_NPUBBYTES) {
    return tl::unexpected(std::string("nonce must be 24 bytes"));
  }
  if (ciphertext_and_tag.size() < crypto_aead_xchacha20poly1305_ietf_ABYTES) {
    return tl::unexpected(std::string("ciphertext shorter than the tag"));
  }
  // For example, 30 input bytes give a 14-byte plaintext buffer.
  SecretBytes out(ciphertext_and_tag.size() - crypto_aead_xchacha20poly1305_ietf_ABYTES);
  unsigned long long size = 0;
  // libsodium writes nothing to `out` unless the tag verifies.
  if (crypto_aead_xchacha20poly1305_ietf_decrypt(out.empty() ? nullptr : out.data(), &size, nullptr,
                                                 ciphertext_and_tag.data(), ciphertext_and_tag.size(),
                                                 non_null(associated_data), associated_data.size(), nonce.data(),
                                                 key.data()) != 0) {
    return tl::unexpected(std::string("authentication failed"));
  }
  return out;
}

tl::expected<Bytes, std::string> aes256gcm_encrypt(ByteView key, ByteView nonce, ByteView plaintext,
                                                   ByteView associated_data) {
  // Keeps the output, message plus tag, within int: the message may be at most kMaxInt - 16 bytes.
  if (plaintext.size() > kMaxInt - kAeadTagSize) return tl::unexpected(std::string("message too long"));
  auto context = start_gcm(key, nonce, associated_data, /*encrypt=*/true);
  if (!context) return tl::unexpected(context.error());
  Bytes out(plaintext.size() + kAeadTagSize);
  int written = 0;
  int final_written = 0;
  // Empty plaintext skips Update, and Final still completes the tag. The tag is read into the 16
  // bytes after the ciphertext, e.g. bytes 14 to 29 for a 14-byte message.
  if ((!plaintext.empty() && EVP_EncryptUpdate(context->get(), out.data(), &written, plaintext.data(),
                                               static_cast<int>(plaintext.size())) != 1) ||
      EVP_EncryptFinal_ex(context->get(), out.data() + written, &final_written) != 1 ||
      EVP_CIPHER_CTX_ctrl(context->get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kAeadTagSize),
                          out.data() + plaintext.size()) != 1) {
    return tl::unexpected(std::string("encryption failed"));
  }
  return out;
}

tl::expected<SecretBytes, std::string> aes256gcm_decrypt(ByteView key, ByteView nonce, ByteView ciphertext_and_tag,
                                                         ByteView associated_data) {
  if (ciphertext_and_tag.size() < kAeadTagSize) return tl::unexpected(std::string("ciphertext shorter than the tag"));
  // Bounds the int cast of body below.
  if (ciphertext_and_tag.size() > kMaxInt) return tl::unexpected(std::string("message too long"));
  auto context = start_gcm(key, nonce, associated_data, /*encrypt=*/false);
  if (!context) return tl::unexpected(context.error());
  const std::size_t body = ciphertext_and_tag.size() - kAeadTagSize;
  SecretBytes out(body);
  int written = 0;
  int final_written = 0;
  // The tag is only an input here; OpenSSL's interface takes it as non-const.
  Bytes tag(ciphertext_and_tag.begin() + static_cast<std::ptrdiff_t>(body), ciphertext_and_tag.end());
  // Plaintext is produced before the tag is checked. Nothing is returned unless the Final call
  // below verifies the tag.
  if (body > 0 && EVP_DecryptUpdate(context->get(), out.data(), &written, ciphertext_and_tag.data(),
                                    static_cast<int>(body)) != 1) {
    return tl::unexpected(std::string("authentication failed"));
  }
  // The expected tag must be set before Final, which is where GCM compares it.
  if (EVP_CIPHER_CTX_ctrl(context->get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kAeadTagSize), tag.data()) != 1 ||
      EVP_DecryptFinal_ex(context->get(), out.data() + written, &final_written) != 1) {
    // `out` already holds unauthenticated plaintext; it is wiped on return.
    return tl::unexpected(std::string("authentication failed"));
  }
  return out;
}

}  // namespace jb::crypto
