#pragma once
// The page codec of the SQLCipher 4 file format, keyed with a raw 32-byte key.
//
// On disk every page is 4096 bytes: the page content encrypted with
// AES-256-CBC under a fresh random IV, followed by 80 reserved bytes that hold
// the IV (16) and an HMAC-SHA512 (64) over the encrypted content, the IV and
// the page number (4 bytes, little-endian). Page 1 differs in one way: its
// first 16 bytes are the file's random salt, stored in the clear, and only the
// rest of the page is encrypted; in the plaintext view those bytes are
// "SQLite format 3\0". The HMAC key is PBKDF2-HMAC-SHA512 over the raw key
// with the salt (every byte XOR 0x3a) and 2 iterations, 32 bytes long.
//
// The plaintext view of a page is what SQLite reads and writes: a normal
// SQLite page whose last 80 bytes are reserved (the database header says so).
//
// A PageCipher owns its key material and wipes it when destroyed. It is not
// thread-safe: one connection uses it at a time.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include <tl/expected.hpp>

#include "native/common/bytes.h"

namespace jb::store::sqlcipher {

inline constexpr std::size_t kPageSize = 4096;
inline constexpr std::size_t kReservedSize = 80;
inline constexpr std::size_t kKeySize = 32;
inline constexpr std::size_t kSaltSize = 16;
inline constexpr std::size_t kIvSize = 16;
inline constexpr std::size_t kHmacSize = 64;
inline constexpr std::size_t kHmacKdfIterations = 2;
inline constexpr std::uint8_t kHmacSaltMask = 0x3a;

using Salt = std::array<std::uint8_t, kSaltSize>;

enum class DecryptStatus {
  kOk,
  kAuthenticationFailed,  // wrong key, damaged page, or a page that belongs elsewhere
  kCryptoError,           // OpenSSL failed; nothing is known about the page
};

class PageCipher {
 public:
  // `key` must be exactly kKeySize bytes; it is copied, the caller keeps (and
  // wipes) its own copy. Fails without echoing any key material.
  static tl::expected<PageCipher, std::string> create(ByteView key);

  PageCipher(PageCipher&&) noexcept;
  PageCipher& operator=(PageCipher&&) noexcept;
  PageCipher(const PageCipher&) = delete;
  PageCipher& operator=(const PageCipher&) = delete;
  ~PageCipher();

  // Takes the salt of the file and derives the HMAC key from it. Returns false
  // when the derivation failed; the previous salt then stays in force.
  bool set_salt(const Salt& salt);
  bool has_salt() const;
  const Salt& salt() const;  // REQUIRES: has_salt()

  // Encrypts one plaintext page (kPageSize bytes) into `out` (kPageSize bytes,
  // must not overlap `plain`). REQUIRES: has_salt(). Returns false when OpenSSL
  // or the random source failed.
  bool encrypt_page(std::uint32_t page_number, const std::uint8_t* plain, std::uint8_t* out);

  // Authenticates and decrypts one stored page into `out` (kPageSize bytes,
  // must not overlap `stored`). On success the reserved tail of `out` is zero
  // and page 1 starts with the SQLite header text. On failure `out` is
  // unspecified. REQUIRES: has_salt().
  DecryptStatus decrypt_page(std::uint32_t page_number, const std::uint8_t* stored, std::uint8_t* out);

 private:
  struct State;
  explicit PageCipher(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace jb::store::sqlcipher
