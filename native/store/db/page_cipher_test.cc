/*
 * Tests PageCipher on four things: a round trip on the salt page and on ordinary pages, rejection
 * of altered, moved or wrongly keyed pages, the binding of the salt into the MAC key, and refusal
 * of keys of the wrong size. Helpers build deterministic keys, a fixed salt and plaintext pages
 * shaped like SQLite's.
 */
#include "native/store/db/page_cipher.h"

#include <gtest/gtest.h>

#include <cstring>

namespace jb::store::sqlcipher {
namespace {

Bytes key_bytes(std::uint8_t seed) {
  Bytes key(kKeySize);
  // Seed 1 gives bytes 7, 8, ..., 38 and seed 2 gives 14 through 45, so the two test ciphers never
  // share a key.
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(seed * 7 + i);
  return key;
}

PageCipher make_cipher(std::uint8_t seed) {
  auto cipher = PageCipher::create(key_bytes(seed));
  EXPECT_TRUE(cipher.has_value());
  Salt salt{};
  // Every cipher made here gets the same salt A0..AF, so the wrong-key case differs from the right
  // one only in the key.
  for (std::size_t i = 0; i < salt.size(); ++i) salt[i] = static_cast<std::uint8_t>(0xA0 + i);
  EXPECT_TRUE(cipher->set_salt(salt));
  return std::move(*cipher);
}

// A plaintext page as SQLite would hand it over: page 1 starts with the
// header text and declares 4096-byte pages with 80 reserved bytes.
Bytes plain_page(std::uint32_t page_number) {
  Bytes page(kPageSize);
  for (std::size_t i = 0; i < page.size(); ++i) page[i] = static_cast<std::uint8_t>(i * 13 + page_number);
  if (page_number == 1) std::memcpy(page.data(), "SQLite format 3", 16);
  // Zeroed because decrypt_page returns a zero tail, so the round trip can compare whole pages.
  std::fill(page.end() - kReservedSize, page.end(), 0);
  return page;
}

TEST(PageCipherTest, RoundTripHidesContentAndUsesFreshIvs) {
  PageCipher cipher = make_cipher(1);
  // Page 1 takes the salt and header path; pages 2 and 77 take the ordinary path with different
  // page numbers in the MAC.
  for (const std::uint32_t page_number : {1u, 2u, 77u}) {
    const Bytes plain = plain_page(page_number);
    Bytes stored(kPageSize), again(kPageSize), back(kPageSize);
    ASSERT_TRUE(cipher.encrypt_page(page_number, plain.data(), stored.data()));
    ASSERT_TRUE(cipher.encrypt_page(page_number, plain.data(), again.data()));
    EXPECT_NE(stored, again) << "each write draws a new IV";
    // No 16-byte run of the content survives encryption.
    for (std::size_t at = 16; at + 16 <= kPageSize - kReservedSize; at += 16) {
      // Compares each 16-byte block from offset 16 up to 4016, where the encrypted content ends.
      ASSERT_NE(0, std::memcmp(stored.data() + at, plain.data() + at, 16)) << "page " << page_number << " at " << at;
    }
    if (page_number == 1) {
      EXPECT_TRUE(std::equal(cipher.salt().begin(), cipher.salt().end(), stored.begin()));
    }
    ASSERT_EQ(DecryptStatus::kOk, cipher.decrypt_page(page_number, stored.data(), back.data()));
    EXPECT_EQ(plain, back);
  }
}

TEST(PageCipherTest, AnyAlterationFailsAuthentication) {
  PageCipher cipher = make_cipher(1);
  const Bytes plain = plain_page(5);
  Bytes stored(kPageSize), out(kPageSize);
  ASSERT_TRUE(cipher.encrypt_page(5, plain.data(), stored.data()));

  struct Case {
    const char* what;
    std::size_t offset;
  };
  // Offsets 0 and 4015 bound the encrypted content of page 5, 4019 lies inside the IV at
  // 4016..4031, and 4095 is the last MAC byte.
  const Case cases[] = {{"first content byte", 0},
                        {"last content byte", kPageSize - kReservedSize - 1},
                        {"IV", kPageSize - kReservedSize + 3},
                        {"HMAC", kPageSize - 1}};
  for (const Case& c : cases) {
    Bytes damaged = stored;
    damaged[c.offset] ^= 0x01;
    EXPECT_EQ(DecryptStatus::kAuthenticationFailed, cipher.decrypt_page(5, damaged.data(), out.data())) << c.what;
  }
  EXPECT_EQ(DecryptStatus::kAuthenticationFailed, cipher.decrypt_page(6, stored.data(), out.data()))
      << "a page moved to another position";
  PageCipher other = make_cipher(2);
  EXPECT_EQ(DecryptStatus::kAuthenticationFailed, other.decrypt_page(5, stored.data(), out.data())) << "wrong key";
}

TEST(PageCipherTest, SaltIsBoundIntoTheHmacKey) {
  PageCipher cipher = make_cipher(1);
  const Bytes plain = plain_page(3);
  Bytes stored(kPageSize), out(kPageSize);
  ASSERT_TRUE(cipher.encrypt_page(3, plain.data(), stored.data()));
  Salt other_salt = cipher.salt();
  other_salt[0] ^= 1;
  // Succeeds because a different salt gets past the early equality check and derives a new MAC
  // key, under which the old page no longer verifies.
  ASSERT_TRUE(cipher.set_salt(other_salt));
  EXPECT_EQ(DecryptStatus::kAuthenticationFailed, cipher.decrypt_page(3, stored.data(), out.data()));
}

TEST(PageCipherTest, RefusesKeysOfTheWrongSize) {
  for (const std::size_t size : {0u, 16u, 31u, 33u, 64u}) {
    const Bytes key(size, 1);
    const auto cipher = PageCipher::create(key);
    ASSERT_FALSE(cipher.has_value()) << size;
    // The 32 comes from std::to_string(kKeySize) in create.
    EXPECT_EQ("the database key must be 32 bytes", cipher.error());
  }
}

}  // namespace
}  // namespace jb::store::sqlcipher
