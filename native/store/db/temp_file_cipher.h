#pragma once
// Encryption of SQLite's temporary files (statement journals, spilled sorts,
// temporary tables) of an encrypted database, so that no plaintext row ever
// reaches the disk through them. These files live only as long as the handle
// that opened them, so each gets its own random key that is never stored:
// AES-256-CTR keyed per file, with the counter derived from the byte offset,
// which lets SQLite read and write any range in any order.
//
// Owns its key and wipes it when destroyed. Not thread-safe.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include <tl/expected.hpp>

namespace jb::store::sqlcipher {

class TempFileCipher {
 public:
  // Draws a fresh key and nonce. Fails when the random source or OpenSSL fails.
  static tl::expected<TempFileCipher, std::string> create();

  TempFileCipher(TempFileCipher&&) noexcept;
  TempFileCipher& operator=(TempFileCipher&&) noexcept;
  ~TempFileCipher();

  // Encrypts or decrypts (the same operation) `size` bytes that sit at byte
  // `offset` of the file. `in` and `out` may be the same buffer. Returns false
  // when OpenSSL failed.
  bool apply(std::uint64_t offset, const std::uint8_t* in, std::uint8_t* out, std::size_t size);

 private:
  struct State;
  explicit TempFileCipher(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace jb::store::sqlcipher
