#pragma once
// The BIP-39 English word list, compiled in from bip39_english.txt (whose
// SHA-256 the build checks). Sorted in ascending byte order.

#include <array>
#include <cstddef>
#include <string_view>

namespace jb::account::detail {

inline constexpr std::size_t kBip39WordCount = 2048;

extern const std::array<std::string_view, kBip39WordCount> kBip39EnglishWords;

}  // namespace jb::account::detail
