/*
 * Encodes bytes as Base64 text in two alphabets and decodes it back, checking every character.
 * Both encoders share encode_with, which turns each 3-byte group into four characters and then
 * handles a 1- or 2-byte tail, adding padding only when asked. Both decoders share
 * decode_unpadded, which looks each character up in a reverse table built at compile time. decode
 * strips and checks "=" padding first, while decode_url passes its text straight through, so any
 * "=" there fails as an invalid character.
 */
#include "native/common/base64.h"

#include <array>

namespace jb::base64 {
namespace {

constexpr char kStandard[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kUrl[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Characters outside the alphabet map to -1. The cast to unsigned char keeps bytes above 127 from
// giving a negative index.
constexpr std::array<int, 256> reverse_table(const char* alphabet) {
  std::array<int, 256> table{};
  for (auto& entry : table) entry = -1;
  for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(alphabet[i])] = i;
  return table;
}

constexpr auto kStandardReverse = reverse_table(kStandard);
constexpr auto kUrlReverse = reverse_table(kUrl);

std::string encode_with(ByteView bytes, const char* alphabet, bool pad) {
  std::string out;
  // Exact size for padded output, e.g. 4 bytes give (4 + 2) / 3 * 4 = 8 characters; unpadded
  // output is never longer.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t n = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    out += alphabet[(n >> 18) & 63];
    out += alphabet[(n >> 12) & 63];
    out += alphabet[(n >> 6) & 63];
    out += alphabet[n & 63];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest == 1) {
    // One leftover byte yields two characters: "f" (0x66) gives indices 25 and 32, which is "Zg".
    const std::uint32_t n = bytes[i] << 16;
    out += alphabet[(n >> 18) & 63];
    out += alphabet[(n >> 12) & 63];
    if (pad) out += "==";
  } else if (rest == 2) {
    const std::uint32_t n = (bytes[i] << 16) | (bytes[i + 1] << 8);
    out += alphabet[(n >> 18) & 63];
    out += alphabet[(n >> 12) & 63];
    out += alphabet[(n >> 6) & 63];
    if (pad) out += '=';
  }
  return out;
}

// Decodes unpadded text whose characters are all in `reverse`'s alphabet.
tl::expected<Bytes, std::string> decode_unpadded(std::string_view text,
                                                 const std::array<int, 256>& reverse) {
  // A single leftover character carries only 6 bits, too few for a byte.
  if (text.size() % 4 == 1) return tl::unexpected(std::string("invalid length"));
  Bytes out;
  out.reserve(text.size() * 3 / 4);
  std::uint32_t buffer = 0;
  int bits = 0;
  for (char c : text) {
    const int value = reverse[static_cast<unsigned char>(c)];
    if (value < 0) return tl::unexpected(std::string("invalid character"));
    // Older bits shift out of the 32-bit buffer, which does no harm because only its lowest 14
    // bits are ever read.
    buffer = (buffer << 6) | static_cast<std::uint32_t>(value);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>((buffer >> bits) & 0xFF));
    }
  }
  // Leftover bits must be zero so that each byte string has one encoding. "Zh" yields 0x66 with 4
  // bits left, and 'h' (33) leaves 1 there, so it fails.
  if (bits > 0 && (buffer & ((1u << bits) - 1)) != 0) {
    return tl::unexpected(std::string("non-zero trailing bits"));
  }
  return out;
}

}  // namespace

std::string encode(ByteView bytes) { return encode_with(bytes, kStandard, true); }

std::string encode_url(ByteView bytes) { return encode_with(bytes, kUrl, false); }

tl::expected<Bytes, std::string> decode(std::string_view text) {
  std::size_t padding = 0;
  while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
  // At most two "=" are stripped, and any further "=" fails later as an invalid character. Padding
  // is accepted only when the padded text fills whole groups of four.
  if (padding > 0 && text.size() % 4 != 0) return tl::unexpected(std::string("invalid padding"));
  return decode_unpadded(text.substr(0, text.size() - padding), kStandardReverse);
}

tl::expected<Bytes, std::string> decode_url(std::string_view text) {
  return decode_unpadded(text, kUrlReverse);
}

}  // namespace jb::base64
