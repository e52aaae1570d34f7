/*
 * Converts between byte buffers and lowercase hexadecimal text for test fixtures.
 */
#pragma once
// Hexadecimal fixtures for the crypto tests.

#include <string>
#include <string_view>

#include "native/common/bytes.h"

namespace jb::crypto::test {

inline Bytes hex(std::string_view text) {
  Bytes out;
  // Reads two characters at a time, so an odd trailing character is dropped.
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

inline std::string to_hex(ByteView bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (auto b : bytes) {
    // The high nibble comes first, so 0xab becomes "ab".
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

}  // namespace jb::crypto::test
