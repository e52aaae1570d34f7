/*
 * Checks both ciphers against published vectors, then runs one tamper table over both through
 * function pointers. Flipped bits, a changed key, nonce or associated data, truncation and
 * too-short input must all fail. An empty message must still round-trip with its tag alone.
 */
#include "native/crypto/aead.h"

#include <gtest/gtest.h>

#include "native/crypto/test_hex.h"

namespace jb::crypto {
namespace {

using test::hex;
using test::to_hex;

TEST(Aead, XChaCha20Poly1305DraftVector) {
  // draft-irtf-cfrg-xchacha-03, appendix A.3.1.
  const auto key = hex("808182838485868788898a8b8c8d8e8f909192939495969798999a9b9c9d9e9f");
  const auto nonce = hex("404142434445464748494a4b4c4d4e4f5051525354555657");
  const auto aad = hex("50515253c0c1c2c3c4c5c6c7");
  const auto plaintext = as_bytes(
      "Ladies and Gentlemen of the class of '99: If I could offer you only one tip for the future, sunscreen "
      "would be it.");
  auto sealed = xchacha20poly1305_encrypt(key, nonce, plaintext, aad);
  ASSERT_TRUE(sealed) << sealed.error();
  EXPECT_EQ(to_hex(*sealed),
            "bd6d179d3e83d43b9576579493c0e939572a1700252bfaccbed2902c21396cbb"
            "731c7f1b0b4aa6440bf3a82f4eda7e39ae64c6708c54c216cb96b72e1213b452"
            "2f8c9ba40db5d945b11b69b982c1bb9e3f3fac2bc369488f76b2383565d3fff9"
            "21f9664c97637da9768812f615c68b13b52e"
            "c0875924c1c7987947deafd8780acf49");
  auto opened = xchacha20poly1305_decrypt(key, nonce, *sealed, aad);
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_EQ(to_string(opened->view()), to_string(plaintext));
}

TEST(Aead, AesGcmMcGreyViegaVector) {
  // GCM test case 14 of McGrew and Viega (256-bit zero key, zero IV).
  const Bytes key(32, 0);
  const Bytes nonce(12, 0);
  // A 16-byte message gives 32 bytes out: 16 of ciphertext followed by the 16-byte tag.
  auto sealed = aes256gcm_encrypt(key, nonce, Bytes(16, 0));
  ASSERT_TRUE(sealed) << sealed.error();
  EXPECT_EQ(to_hex(*sealed), "cea7403d4d606b6e074ec5d3baf39d18d0d1c8a799996bf0265b98b5d48ab919");
  auto opened = aes256gcm_decrypt(key, nonce, *sealed);
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_EQ(opened->view().size(), 16u);
}

// Every altered input makes decryption fail, for both ciphers.
TEST(Aead, TamperingIsDetected) {
  struct Cipher {
    const char* name;
    std::size_t nonce_size;
    // The AES functions share the XChaCha signatures, so one pointer type holds either cipher.
    decltype(&xchacha20poly1305_encrypt) encrypt;
    decltype(&xchacha20poly1305_decrypt) decrypt;
  };
  const Cipher ciphers[] = {
      {"xchacha", kXChaChaNonceSize, &xchacha20poly1305_encrypt, &xchacha20poly1305_decrypt},
      {"aes-gcm", kAesGcmNonceSize, &aes256gcm_encrypt, &aes256gcm_decrypt},
  };
  for (const auto& cipher : ciphers) {
    SCOPED_TRACE(cipher.name);
    const Bytes key(32, 7);
    const Bytes nonce(cipher.nonce_size, 9);
    const auto aad = as_bytes("header");
    auto sealed = cipher.encrypt(key, nonce, as_bytes("secret message"), aad);
    ASSERT_TRUE(sealed);
    // "secret message" is 14 bytes, so the sealed form is 30.
    ASSERT_EQ(sealed->size(), 14 + kAeadTagSize);

    // Bit 0 is the first ciphertext bit and 8*13+7 the last bit of ciphertext byte 13. 8*14 is the
    // first tag bit, and 8*29+7 is the last bit of the 30-byte output.
    for (std::size_t bit : {0u, 8u * 13 + 7, 8u * 14, 8u * 29 + 7}) {
      Bytes flipped = *sealed;
      flipped[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
      EXPECT_FALSE(cipher.decrypt(key, nonce, flipped, aad)) << "bit " << bit;
    }
    Bytes other_key = key;
    other_key[0] ^= 1;
    EXPECT_FALSE(cipher.decrypt(other_key, nonce, *sealed, aad));
    Bytes other_nonce = nonce;
    other_nonce.back() ^= 1;
    EXPECT_FALSE(cipher.decrypt(key, other_nonce, *sealed, aad));
    // Differs from the sealing associated data only in the case of one letter.
    EXPECT_FALSE(cipher.decrypt(key, nonce, *sealed, as_bytes("Header")));
    // One byte short, so the tag is read from the wrong position.
    EXPECT_FALSE(cipher.decrypt(key, nonce, Bytes(sealed->begin(), sealed->end() - 1), aad));
    // 15 bytes cannot hold a tag, so the length check refuses them.
    EXPECT_FALSE(cipher.decrypt(key, nonce, Bytes(kAeadTagSize - 1, 0), aad));

    // The empty message still carries a tag.
    auto empty = cipher.encrypt(key, nonce, {}, {});
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->size(), kAeadTagSize);
    auto opened = cipher.decrypt(key, nonce, *empty, {});
    ASSERT_TRUE(opened);
    EXPECT_TRUE(opened->empty());
  }
}

TEST(Aead, RefusesWrongKeyAndNonceSizes) {
  // A 31-byte key, a 12-byte XChaCha nonce, a 16-byte AES key and an empty GCM nonce are each
  // refused before encrypting.
  EXPECT_FALSE(xchacha20poly1305_encrypt(Bytes(31, 0), Bytes(24, 0), as_bytes("x")));
  EXPECT_FALSE(xchacha20poly1305_encrypt(Bytes(32, 0), Bytes(12, 0), as_bytes("x")));
  EXPECT_FALSE(aes256gcm_encrypt(Bytes(16, 0), Bytes(12, 0), as_bytes("x")));
  EXPECT_FALSE(aes256gcm_encrypt(Bytes(32, 0), Bytes{}, as_bytes("x")));
}

}  // namespace
}  // namespace jb::crypto
