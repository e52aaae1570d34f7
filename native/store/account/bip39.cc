/*
 * Converts between BIP-39 English phrases and their entropy, and turns a phrase plus passphrase
 * into the 64-byte seed. Every phrase read goes through one private decoder, which normalises the
 * text, splits it at spaces and looks each word up by binary search. It then repacks the 11-bit
 * indexes and checks the SHA-256 checksum; mnemonic_to_entropy and is_valid_mnemonic both call it.
 * Encoding runs the other way: it appends the first hash byte to the entropy and reads 11 bits per
 * word. Intermediate values stay in secret buffers, and no state is shared between calls.
 */
#include "native/store/account/bip39.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <vector>

#include "native/crypto/digest.h"
#include "native/crypto/kdf.h"
#include "native/store/account/bip39_words.h"
#include "native/store/account/unicode.h"

namespace jb::account {
namespace {

// Each word stands for 11 bits, since the list has 2048 = 2^11 entries.
constexpr std::size_t kBitsPerWord = 11;

std::optional<std::uint16_t> word_index(std::string_view word) {
  const auto& words = detail::kBip39EnglishWords;
  // Binary search needs the list in ascending byte order. Comparison is byte-exact, so case must
  // match after normalisation and "Legal" is not found. The position is below 2048, so it fits in
  // 11 bits.
  const auto it = std::lower_bound(words.begin(), words.end(), word);
  if (it == words.end() || *it != word) return std::nullopt;
  return static_cast<std::uint16_t>(it - words.begin());
}

// The entropy, or nothing when the phrase is not valid.
std::optional<crypto::SecretBytes> decode(std::string_view phrase) {
  // Normalising first makes composed and decomposed forms of the same text decode alike; the split
  // below works on the normalised text.
  const crypto::SecretString normalized = nfkd(phrase);
  const std::string_view text = normalized.view();

  // Word indexes are secret too: they spell the phrase.
  crypto::SecretBuffer<std::uint16_t> indexes(24);
  std::size_t count = 0;
  std::size_t start = 0;
  while (true) {
    // find returns npos when no space follows, and the min turns that into the text's end, so the
    // last word needs no separator. An empty text, or a leading, trailing or doubled space, yields
    // an empty word, which lookup refuses.
    const std::size_t end = std::min(text.find(' ', start), text.size());
    // Checked before storing, so a 25th word rejects the phrase rather than writing past the 24
    // slots.
    if (count == 24) return std::nullopt;
    const auto index = word_index(text.substr(start, end - start));
    if (!index) return std::nullopt;
    indexes.data()[count++] = *index;
    if (end == text.size()) break;
    start = end + 1;
  }
  // Only 12, 15, 18, 21 and 24 words get past this check.
  if (count < 12 || count % 3 != 0) return std::nullopt;

  // Example: 12 words give 132 bits, 132 / 33 = 4 checksum bits and (132 - 4) / 8 = 16 entropy
  // bytes; 24 words give 264, 8 and 32.
  const std::size_t total_bits = count * kBitsPerWord;
  const std::size_t checksum_bits = total_bits / 33;
  const std::size_t entropy_bytes = (total_bits - checksum_bits) / 8;
  // Entropy followed by one byte that holds the checksum's (at most 8) bits.
  crypto::SecretBytes bits(entropy_bytes + 1);
  // Copies each index's bits, most significant first, into the buffer in big-endian bit order; bit
  // 11 is the top bit of the second index and lands in byte 1 under mask 0x10.
  for (std::size_t bit = 0; bit < total_bits; ++bit) {
    const std::uint16_t index = indexes.data()[bit / kBitsPerWord];
    if ((index >> (kBitsPerWord - 1 - bit % kBitsPerWord)) & 1) {
      bits.data()[bit / 8] |= static_cast<std::uint8_t>(0x80 >> (bit % 8));
    }
  }
  crypto::SecretBytes entropy = bits.prefix(entropy_bytes);
  const Bytes hash = crypto::sha256(entropy.view());
  // Keeps the top checksum_bits of a byte: 4 bits give 0xF0 and 8 bits give 0xFF, compared against
  // the leading bits of the entropy's SHA-256.
  const auto mask = static_cast<std::uint8_t>(0xFF << (8 - checksum_bits));
  if ((hash[0] & mask) != (bits.data()[entropy_bytes] & mask)) return std::nullopt;
  return entropy;
}

}  // namespace

// A view over the compiled array, which has static storage.
std::span<const std::string_view> bip39_english_words() { return detail::kBip39EnglishWords; }

tl::expected<crypto::SecretString, std::string> entropy_to_mnemonic(ByteView entropy) {
  if (entropy.size() < 16 || entropy.size() > 32 || entropy.size() % 4 != 0) {
    return tl::unexpected("BIP39 entropy must be 16, 20, 24, 28 or 32 bytes, not " + std::to_string(entropy.size()));
  }
  // One checksum bit per 32 entropy bits: 16 bytes give 4 bits and (128 + 4) / 11 = 12 words, and
  // 32 bytes give 8 bits and 24 words.
  const std::size_t checksum_bits = entropy.size() / 4;
  const std::size_t word_count = (entropy.size() * 8 + checksum_bits) / kBitsPerWord;
  crypto::SecretBytes bits(entropy.size() + 1);
  std::copy(entropy.begin(), entropy.end(), bits.data());
  // Only the leading checksum_bits of this extra byte are read below.
  bits.data()[entropy.size()] = crypto::sha256(entropy)[0];

  // Sized for the worst case so the phrase never grows: for 24 words, 23 spaces plus 192 letters
  // is 215 bytes.
  std::size_t length = word_count - 1;
  for (std::size_t w = 0; w < word_count; ++w) length += 8;  // longest English word has 8 letters
  crypto::SecretString phrase(length);
  std::size_t used = 0;
  for (std::size_t w = 0; w < word_count; ++w) {
    std::uint16_t index = 0;
    for (std::size_t b = 0; b < kBitsPerWord; ++b) {
      const std::size_t bit = w * kBitsPerWord + b;
      // Reads bit w*11+b from the top of its byte; for w = 1 and b = 0 that is bit 11, which is
      // bit 4 from the bottom of byte 1.
      index = static_cast<std::uint16_t>((index << 1) | ((bits.data()[bit / 8] >> (7 - bit % 8)) & 1));
    }
    if (w > 0) phrase.data()[used++] = ' ';
    const std::string_view word = detail::kBip39EnglishWords[index];
    std::copy(word.begin(), word.end(), phrase.data() + used);
    used += word.size();
  }
  // Copies only the used prefix, dropping the unused tail of the worst-case buffer.
  return crypto::SecretString(phrase.view().substr(0, used));
}

tl::expected<crypto::SecretBytes, std::string> mnemonic_to_entropy(std::string_view phrase) {
  auto entropy = decode(phrase);
  // The error quotes the phrase as passed in, not its normalised form.
  if (!entropy) return tl::unexpected(std::string(kInvalidMnemonicPrefix) + std::string(phrase));
  return std::move(*entropy);
}

bool is_valid_mnemonic(std::string_view phrase) { return decode(phrase).has_value(); }

crypto::SecretBytes mnemonic_to_seed(std::string_view phrase, std::string_view passphrase) {
  // Both inputs are normalised separately; the phrase goes in whole as the password, spaces
  // included.
  const crypto::SecretString password = nfkd(phrase);
  const crypto::SecretString normalized_passphrase = nfkd(passphrase);
  constexpr std::string_view kSaltPrefix = "mnemonic";
  crypto::SecretString salt(kSaltPrefix.size() + normalized_passphrase.size());
  std::copy(kSaltPrefix.begin(), kSaltPrefix.end(), salt.data());
  std::copy(normalized_passphrase.view().begin(), normalized_passphrase.view().end(), salt.data() + kSaltPrefix.size());
  auto seed = crypto::pbkdf2_hmac_sha512(password.bytes(), salt.bytes(), 2048, 64);
  // Fixed, valid parameters: PBKDF2 can only fail when memory runs out.
  if (!seed) std::abort();
  return std::move(*seed);
}

}  // namespace jb::account
