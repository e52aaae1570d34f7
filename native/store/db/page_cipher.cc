/*
 * Converts between SQLite's plaintext pages and the stored SQLCipher-format pages. create copies
 * the key and prepares reusable AES and HMAC contexts. set_salt derives the HMAC key from the file
 * salt, and only after that can encrypt_page and decrypt_page run, because both compute the page
 * MAC with that key. encrypt_page fills the reserved tail with the IV and then the MAC;
 * decrypt_page checks the MAC before it decrypts anything. All mutable state lives in State behind
 * a pointer, so moving a PageCipher moves only the pointer and the key bytes keep one address
 * until the destructor wipes them.
 */
#include "native/store/db/page_cipher.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cstring>

namespace jb::store::sqlcipher {
namespace {

// On page 1 the plaintext view shows these bytes in the place where the stored file keeps the
// salt, and decrypt_page writes them back there.
constexpr char kSqliteHeader[kSaltSize] = "SQLite format 3";  // with its NUL, 16 bytes
// The encrypted span is 4096 - 80 = 4016 bytes, which is 251 AES blocks, so CBC needs no padding;
// on page 1 it is 4000 bytes, 250 blocks.
constexpr std::size_t kContentEnd = kPageSize - kReservedSize;

// Page 1 keeps the salt in its first bytes; every other page is encrypted
// from its start.
constexpr std::size_t content_offset(std::uint32_t page_number) {
  return page_number == 1 ? kSaltSize : 0;
}

}  // namespace

// Shared by every call on one cipher: the key material, the salt in force, the OpenSSL contexts
// and the IV batch. Its destructor also runs when create fails partway, freeing whatever contexts
// were already made.
struct PageCipher::State {
  std::uint8_t key[kKeySize] = {};
  std::uint8_t hmac_key[kKeySize] = {};
  Salt salt = {};
  // False until set_salt first succeeds; until then the HMAC context holds no key, and neither
  // page method may be called.
  bool has_salt = false;
  // Contexts keep the AES key schedule and the HMAC key between pages; each
  // page only sets a new IV or restarts the MAC.
  EVP_CIPHER_CTX* encrypt = nullptr;
  EVP_CIPHER_CTX* decrypt = nullptr;
  EVP_MAC* mac = nullptr;
  EVP_MAC_CTX* hmac = nullptr;
  // IVs are drawn from the random source in batches: one call per page costs
  // as much as a quarter of the page's encryption. (A connection is never
  // used on both sides of a fork, so two processes cannot share a batch.)
  std::uint8_t iv_pool[64 * kIvSize] = {};
  // Starts out marked full, so the first next_iv call fills the pool.
  std::size_t iv_pool_used = sizeof iv_pool;

  ~State() {
    OPENSSL_cleanse(key, sizeof key);
    OPENSSL_cleanse(hmac_key, sizeof hmac_key);
    OPENSSL_cleanse(salt.data(), salt.size());
    EVP_CIPHER_CTX_free(encrypt);
    EVP_CIPHER_CTX_free(decrypt);
    EVP_MAC_CTX_free(hmac);
    EVP_MAC_free(mac);
  }

  // Hands out the next 16 unused bytes of the pool and refills all 1024 bytes when they run out,
  // so 64 pages share one RAND_bytes call. A failed refill leaves the pool marked used, so the
  // next call tries again.
  bool next_iv(std::uint8_t* iv) {
    if (iv_pool_used == sizeof iv_pool) {
      if (RAND_bytes(iv_pool, sizeof iv_pool) != 1) return false;
      iv_pool_used = 0;
    }
    std::memcpy(iv, iv_pool + iv_pool_used, kIvSize);
    iv_pool_used += kIvSize;
    return true;
  }

  // Computes the MAC over the stored bytes from the content offset through the IV, then over the
  // page number; for page 77 the number bytes are 4d 00 00 00. The null key reuses the key
  // installed by set_salt. Because the number is included, a valid page copied to another position
  // fails to verify.
  bool page_hmac(std::uint32_t page_number, const std::uint8_t* page, std::uint8_t* out) {
    const std::size_t offset = content_offset(page_number);
    const std::uint8_t number[4] = {
        static_cast<std::uint8_t>(page_number), static_cast<std::uint8_t>(page_number >> 8),
        static_cast<std::uint8_t>(page_number >> 16), static_cast<std::uint8_t>(page_number >> 24)};
    std::size_t length = 0;
    // The encrypted content and the IV are adjacent, so one update covers both.
    return EVP_MAC_init(hmac, nullptr, 0, nullptr) == 1 &&
           EVP_MAC_update(hmac, page + offset, kContentEnd + kIvSize - offset) == 1 &&
           EVP_MAC_update(hmac, number, sizeof number) == 1 &&
           EVP_MAC_final(hmac, out, &length, kHmacSize) == 1 && length == kHmacSize;
  }
};

PageCipher::PageCipher(std::unique_ptr<State> state) : state_(std::move(state)) {}
PageCipher::PageCipher(PageCipher&&) noexcept = default;
PageCipher& PageCipher::operator=(PageCipher&&) noexcept = default;
PageCipher::~PageCipher() = default;

// Rejects any key that is not exactly 32 bytes, with a message that names only the size. Both CBC
// contexts get the key once here with no IV, and each page supplies its own IV later. Padding is
// off because every encrypted span is a whole number of blocks. Any failure returns early, and the
// State destructor frees what was created.
tl::expected<PageCipher, std::string> PageCipher::create(ByteView key) {
  if (key.size() != kKeySize) {
    return tl::unexpected("the database key must be " + std::to_string(kKeySize) + " bytes");
  }
  auto state = std::make_unique<State>();
  std::memcpy(state->key, key.data(), kKeySize);
  state->encrypt = EVP_CIPHER_CTX_new();
  state->decrypt = EVP_CIPHER_CTX_new();
  state->mac = EVP_MAC_fetch(nullptr, OSSL_MAC_NAME_HMAC, nullptr);
  state->hmac = state->mac != nullptr ? EVP_MAC_CTX_new(state->mac) : nullptr;
  if (state->encrypt == nullptr || state->decrypt == nullptr || state->hmac == nullptr ||
      EVP_EncryptInit_ex(state->encrypt, EVP_aes_256_cbc(), nullptr, state->key, nullptr) != 1 ||
      EVP_DecryptInit_ex(state->decrypt, EVP_aes_256_cbc(), nullptr, state->key, nullptr) != 1 ||
      EVP_CIPHER_CTX_set_padding(state->encrypt, 0) != 1 ||
      EVP_CIPHER_CTX_set_padding(state->decrypt, 0) != 1) {
    return tl::unexpected(std::string("the page cipher could not be set up"));
  }
  return PageCipher(std::move(state));
}

// Masks each salt byte, derives the HMAC key with PBKDF2 from the raw key, and installs it in the
// HMAC context with SHA-512 as its digest. Passing the same salt again returns at once without
// re-deriving. The new salt and key are recorded only after both steps succeed, and the local key
// copy is wiped on every path.
bool PageCipher::set_salt(const Salt& salt) {
  if (state_->has_salt && state_->salt == salt) return true;
  std::uint8_t mask_salt[kSaltSize];
  for (std::size_t i = 0; i < kSaltSize; ++i) mask_salt[i] = salt[i] ^ kHmacSaltMask;
  std::uint8_t hmac_key[kKeySize];
  // Not const, because OSSL_PARAM_construct_utf8_string takes a non-const char pointer.
  char digest[] = "SHA512";
  const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                               OSSL_PARAM_construct_end()};
  const bool ok = PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(state_->key), kKeySize, mask_salt,
                                    kSaltSize, kHmacKdfIterations, EVP_sha512(), kKeySize, hmac_key) == 1 &&
                  EVP_MAC_init(state_->hmac, hmac_key, kKeySize, params) == 1;
  if (ok) {
    std::memcpy(state_->hmac_key, hmac_key, kKeySize);
    state_->salt = salt;
    state_->has_salt = true;
  } else if (state_->has_salt) {
    // Put the previous key back so a failed switch leaves the cipher usable.
    EVP_MAC_init(state_->hmac, state_->hmac_key, kKeySize, params);
  }
  OPENSSL_cleanse(hmac_key, sizeof hmac_key);
  return ok;
}

bool PageCipher::has_salt() const { return state_->has_salt; }
const Salt& PageCipher::salt() const { return state_->salt; }

// Writes the IV straight into out's reserved tail and encrypts the content span from plain into
// out. For page 1 it then copies the salt over the first 16 bytes, which were left unencrypted.
// The MAC is computed over out itself, so it covers exactly the stored bytes, and it lands after
// the IV. The reserved tail of plain is never read. A failure after next_iv leaves out partly
// written.
bool PageCipher::encrypt_page(std::uint32_t page_number, const std::uint8_t* plain, std::uint8_t* out) {
  State& s = *state_;
  const std::size_t offset = content_offset(page_number);
  std::uint8_t* iv = out + kContentEnd;
  if (!s.next_iv(iv)) return false;
  int written = 0;
  int final_written = 0;
  if (EVP_EncryptInit_ex(s.encrypt, nullptr, nullptr, nullptr, iv) != 1 ||
      EVP_EncryptUpdate(s.encrypt, out + offset, &written, plain + offset,
                        static_cast<int>(kContentEnd - offset)) != 1 ||
      EVP_EncryptFinal_ex(s.encrypt, out + offset + written, &final_written) != 1 ||
      static_cast<std::size_t>(written + final_written) != kContentEnd - offset) {
    return false;
  }
  if (offset != 0) std::memcpy(out, s.salt.data(), kSaltSize);
  return s.page_hmac(page_number, out, out + kContentEnd + kIvSize);
}

// Checks the MAC with a constant-time compare before decrypting. A page with the wrong key, damage
// or the wrong position therefore yields kAuthenticationFailed without reaching the cipher, and an
// OpenSSL failure yields kCryptoError. The IV is read from the stored tail. On success, page 1's
// first 16 bytes, which hold the salt on disk, are replaced by the header text.
DecryptStatus PageCipher::decrypt_page(std::uint32_t page_number, const std::uint8_t* stored,
                                       std::uint8_t* out) {
  State& s = *state_;
  std::uint8_t expected[kHmacSize];
  if (!s.page_hmac(page_number, stored, expected)) return DecryptStatus::kCryptoError;
  if (CRYPTO_memcmp(expected, stored + kContentEnd + kIvSize, kHmacSize) != 0) {
    return DecryptStatus::kAuthenticationFailed;
  }
  const std::size_t offset = content_offset(page_number);
  int written = 0;
  int final_written = 0;
  if (EVP_DecryptInit_ex(s.decrypt, nullptr, nullptr, nullptr, stored + kContentEnd) != 1 ||
      EVP_DecryptUpdate(s.decrypt, out + offset, &written, stored + offset,
                        static_cast<int>(kContentEnd - offset)) != 1 ||
      EVP_DecryptFinal_ex(s.decrypt, out + offset + written, &final_written) != 1 ||
      static_cast<std::size_t>(written + final_written) != kContentEnd - offset) {
    return DecryptStatus::kCryptoError;
  }
  if (offset != 0) std::memcpy(out, kSqliteHeader, kSaltSize);
  std::fill(out + kContentEnd, out + kPageSize, std::uint8_t{0});
  return DecryptStatus::kOk;
}

}  // namespace jb::store::sqlcipher
