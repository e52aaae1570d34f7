/*
 * Checks that applying TempFileCipher to any range gives the same bytes as the matching slice of
 * one whole-file pass. It also checks that applying it again in place restores the plaintext, and
 * that a second cipher produces a different stream.
 */
#include "native/store/db/temp_file_cipher.h"

#include <gtest/gtest.h>

#include "native/common/bytes.h"

namespace jb::store::sqlcipher {
namespace {

TEST(TempFileCipherTest, AnyRangeMatchesTheWholeStream) {
  auto cipher = TempFileCipher::create();
  ASSERT_TRUE(cipher.has_value());
  Bytes plain(10000);
  for (std::size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<std::uint8_t>(i * 31 + 7);
  Bytes whole(plain.size());
  ASSERT_TRUE(cipher->apply(0, plain.data(), whole.data(), plain.size()));
  EXPECT_NE(plain, whole);

  // SQLite reads and writes temporary files at arbitrary offsets and sizes.
  const std::pair<std::size_t, std::size_t> ranges[] = {{0, 1}, {1, 15}, {15, 2}, {16, 16}, {17, 4096}, {4095, 5905}};
  // The ranges cover a single byte at 0, a span inside block 0, a span crossing the boundary at
  // 16, one exact block, a long unaligned run, and a range ending exactly at byte 10000.
  for (const auto& [offset, size] : ranges) {
    Bytes part(size);
    ASSERT_TRUE(cipher->apply(offset, plain.data() + offset, part.data(), size));
    EXPECT_TRUE(std::equal(part.begin(), part.end(), whole.begin() + static_cast<std::ptrdiff_t>(offset)))
        << offset << "+" << size;
    ASSERT_TRUE(cipher->apply(offset, part.data(), part.data(), size));  // in place, back to plaintext
    EXPECT_TRUE(std::equal(part.begin(), part.end(), plain.begin() + static_cast<std::ptrdiff_t>(offset)));
  }

  auto other = TempFileCipher::create();
  ASSERT_TRUE(other.has_value());
  Bytes other_whole(plain.size());
  ASSERT_TRUE(other->apply(0, plain.data(), other_whole.data(), plain.size()));
  EXPECT_NE(whole, other_whole) << "every file gets its own key";
}

}  // namespace
}  // namespace jb::store::sqlcipher
