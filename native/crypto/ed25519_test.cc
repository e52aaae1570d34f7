/*
 * Tests the Ed25519 wrappers. A fixed seed must give a known public key and a known signature over
 * the empty message. Verification must then refuse a changed message, a flipped signature bit and
 * a 63-byte signature, and key creation must refuse a 31-byte seed.
 */
#include "native/crypto/ed25519.h"

#include <gtest/gtest.h>

#include "native/crypto/test_hex.h"

namespace jb::crypto {
namespace {

using test::hex;
using test::to_hex;

TEST(Ed25519, Rfc8032TestOne) {
  auto pair = ed25519_from_seed(hex("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60"));
  ASSERT_TRUE(pair) << pair.error();
  EXPECT_EQ(to_hex(pair->public_key), "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
  // The empty brace list is passed as the message, so the signature covers zero bytes.
  const auto signature = ed25519_sign(*pair, {});
  EXPECT_EQ(to_hex(signature),
            "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555"
            "fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b");
  EXPECT_TRUE(ed25519_verify(pair->public_key, {}, signature));
}

TEST(Ed25519, VerifyRefusesAlteredInputs) {
  auto pair = ed25519_from_seed(Bytes(32, 1));
  ASSERT_TRUE(pair);
  const auto message = as_bytes("owner:1700000000000");
  auto signature = ed25519_sign(*pair, message);
  EXPECT_TRUE(ed25519_verify(pair->public_key, message, signature));
  EXPECT_FALSE(ed25519_verify(pair->public_key, as_bytes("owner:1700000000001"), signature));
  // XOR with 4 flips one bit of byte 10, which must be enough to break an otherwise valid
  // signature.
  signature[10] ^= 4;
  EXPECT_FALSE(ed25519_verify(pair->public_key, message, signature));
  EXPECT_FALSE(ed25519_verify(pair->public_key, message, Bytes(63, 0)));
  // A seed one byte short must give an error instead of a key pair.
  EXPECT_FALSE(ed25519_from_seed(Bytes(31, 0)));
}

}  // namespace
}  // namespace jb::crypto
