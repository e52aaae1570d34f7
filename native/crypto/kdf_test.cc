/*
 * Checks each key-derivation function against fixed expected outputs: HKDF with and without a
 * salt, both PBKDF2 digests, and Argon2id with both a normal and an empty password. It also checks
 * that out-of-range lengths, a zero iteration count and bad Argon2id parameters are refused.
 */
#include "native/crypto/kdf.h"

#include <gtest/gtest.h>

#include "native/crypto/test_hex.h"

namespace jb::crypto {
namespace {

using test::hex;
using test::to_hex;

TEST(Kdf, HkdfSha256Rfc5869) {
  // The input key is 22 bytes of 0x0b, and both HKDF calls ask for 42 bytes.
  const Bytes ikm(22, 0x0b);
  auto with_salt = hkdf_sha256(ikm, hex("000102030405060708090a0b0c"), hex("f0f1f2f3f4f5f6f7f8f9"), 42);
  ASSERT_TRUE(with_salt) << with_salt.error();
  EXPECT_EQ(to_hex(with_salt->view()),
            "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865");
  // An empty salt takes the branch that leaves the salt parameter out; the info passed is empty
  // too.
  auto without_salt = hkdf_sha256(ikm, {}, {}, 42);
  ASSERT_TRUE(without_salt) << without_salt.error();
  EXPECT_EQ(to_hex(without_salt->view()),
            "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8");
  EXPECT_FALSE(hkdf_sha256(ikm, {}, {}, 0));
  // 8161 is one byte past the 255 * 32 ceiling.
  EXPECT_FALSE(hkdf_sha256(ikm, {}, {}, 255 * 32 + 1));
}

TEST(Kdf, Pbkdf2Vectors) {
  // RFC 7914 section 11.
  auto sha256 = pbkdf2_hmac_sha256(as_bytes("passwd"), as_bytes("salt"), 1, 64);
  ASSERT_TRUE(sha256) << sha256.error();
  EXPECT_EQ(to_hex(sha256->view()),
            "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
            "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783");
  auto sha512 = pbkdf2_hmac_sha512(as_bytes("password"), as_bytes("salt"), 1, 64);
  ASSERT_TRUE(sha512) << sha512.error();
  EXPECT_EQ(to_hex(sha512->view()),
            "867f70cf1ade02cff3752599a3a53dc4af34c7a669815ae5d513554e1c8cf252"
            "c02d470a285a0501bad999bfe943c08f050235d7d68b1da55e63f73b60a57fce");
  EXPECT_FALSE(pbkdf2_hmac_sha512(as_bytes("password"), as_bytes("salt"), 0, 64));
}

TEST(Kdf, Argon2idMatchesIndependentImplementation) {
  // Computed with @noble/hashes' argon2id (t=2, m=19456 KiB, p=1, 32 bytes).
  const auto salt = as_bytes("0123456789abcdef");
  // Default Argon2idParams are used here, so a change to those defaults also changes this output
  // and fails the test.
  auto key = argon2id(as_bytes("correct horse"), salt);
  ASSERT_TRUE(key) << key.error();
  EXPECT_EQ(to_hex(key->view()), "ae4d8c8b713876044c8347c76986a9b5655944aaacfffe9bea4dff9e7b6a1899");
  // An empty password reaches libsodium through the kEmpty pointer with length zero.
  auto empty_password = argon2id({}, salt);
  ASSERT_TRUE(empty_password) << empty_password.error();
  EXPECT_EQ(to_hex(empty_password->view()), "a7de05da493aefe23fe1e6362ce40ab1a1f95f24e899204059eeefa6fff44951");
}

TEST(Kdf, Argon2idRefusesBadParameters) {
  // This salt is 15 bytes, one short of the required 16.
  EXPECT_FALSE(argon2id(as_bytes("pw"), as_bytes("fifteen bytes!!")));
  EXPECT_FALSE(argon2id(as_bytes("pw"), as_bytes("0123456789abcdef"), {.parallelism = 4}));
  // 8 bytes is below crypto_pwhash_BYTES_MIN, so the output length check refuses it.
  EXPECT_FALSE(argon2id(as_bytes("pw"), as_bytes("0123456789abcdef"), {.length = 8}));
}

}  // namespace
}  // namespace jb::crypto
