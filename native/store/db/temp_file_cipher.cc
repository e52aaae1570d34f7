/*
 * Implements AES-256-CTR for temporary files. create draws a random 32-byte key and an 8-byte
 * nonce and keys one context. Each apply call then re-seeds that context's counter from the byte
 * offset, so calls can come in any order and in either direction.
 */
#include "native/store/db/temp_file_cipher.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <climits>
#include <string>

namespace jb::store::sqlcipher {
namespace {

constexpr std::size_t kBlock = 16;
constexpr std::size_t kNonceSize = 8;

}  // namespace

struct TempFileCipher::State {
  std::uint8_t key[32] = {};
  std::uint8_t nonce[kNonceSize] = {};
  EVP_CIPHER_CTX* ctx = nullptr;

  ~State() {
    OPENSSL_cleanse(key, sizeof key);
    EVP_CIPHER_CTX_free(ctx);
  }
};

TempFileCipher::TempFileCipher(std::unique_ptr<State> state) : state_(std::move(state)) {}
TempFileCipher::TempFileCipher(TempFileCipher&&) noexcept = default;
TempFileCipher& TempFileCipher::operator=(TempFileCipher&&) noexcept = default;
TempFileCipher::~TempFileCipher() = default;

tl::expected<TempFileCipher, std::string> TempFileCipher::create() {
  auto state = std::make_unique<State>();
  state->ctx = EVP_CIPHER_CTX_new();
  if (state->ctx == nullptr || RAND_bytes(state->key, sizeof state->key) != 1 ||
      RAND_bytes(state->nonce, sizeof state->nonce) != 1 ||
      EVP_EncryptInit_ex(state->ctx, EVP_aes_256_ctr(), nullptr, state->key, nullptr) != 1) {
    return tl::unexpected(std::string("the temporary file cipher could not be set up"));
  }
  return TempFileCipher(std::move(state));
}

bool TempFileCipher::apply(std::uint64_t offset, const std::uint8_t* in, std::uint8_t* out,
                           std::size_t size) {
  // Counter block: the nonce, then the index of the 16-byte block within the
  // file, big-endian. The key stream of one file never repeats a block.
  std::uint8_t iv[kBlock];
  // Offset 4100 gives block 256, so the IV ends in 01 00 and skip below is 4.
  std::uint64_t block = offset / kBlock;
  for (std::size_t i = 0; i < kNonceSize; ++i) iv[i] = state_->nonce[i];
  for (std::size_t i = 0; i < 8; ++i) iv[kBlock - 1 - i] = static_cast<std::uint8_t>(block >> (8 * i));
  // Re-initialising with only an IV keeps the key set in create and restarts the key stream at
  // this block's counter.
  if (EVP_EncryptInit_ex(state_->ctx, nullptr, nullptr, nullptr, iv) != 1) return false;
  // Skip to the offset inside the first block.
  const std::size_t skip = offset % kBlock;
  // Encrypting skip throwaway bytes uses up that much key stream, so the first real byte lines up
  // with offset; for offset 4100 the first 4 bytes of block 256's stream are discarded.
  if (skip != 0) {
    std::uint8_t scratch[kBlock] = {};
    int written = 0;
    if (EVP_EncryptUpdate(state_->ctx, scratch, &written, scratch, static_cast<int>(skip)) != 1) return false;
  }
  while (size > 0) {
    // EVP_EncryptUpdate takes an int length, so large sizes are fed in chunks; a size of 0 skips
    // the loop and returns true.
    const int chunk = static_cast<int>(std::min<std::size_t>(size, INT_MAX / 2));
    int written = 0;
    // In CTR mode the output length equals the input length, so any other count is treated as a
    // failure.
    if (EVP_EncryptUpdate(state_->ctx, out, &written, in, chunk) != 1 || written != chunk) return false;
    in += chunk;
    out += chunk;
    size -= static_cast<std::size_t>(chunk);
  }
  return true;
}

}  // namespace jb::store::sqlcipher
