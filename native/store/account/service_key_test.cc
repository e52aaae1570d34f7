/*
 * Checks the build salt's length. Then checks that the public key and the signature headers match
 * an independent HKDF and Ed25519 reference for a fixed phrase, owner and timestamp.
 */
#include "native/store/account/service_key.h"

#include <gtest/gtest.h>

#include "native/common/base64.h"
#include "native/store/account/account_oracle.h"

namespace jb::account {
namespace {

const char* const kPhrase =
    "hamster diagram private dutch cause delay private meat slide toddler razor book happy fancy gospel tennis "
    "maple dilemma loan word shrug inflict delay length";

TEST(ServiceKey, BuildSaltIsFifteenAsciiBytes) {
  EXPECT_EQ(service_key_salt().size(), 15u);
}

// Key and signature match an independent HKDF and Ed25519 (Ed25519
// signatures are deterministic, so the texts must be equal).
TEST(ServiceKey, MatchesReferenceAndSignsTheHeaders) {
  // A fixed owner and timestamp make the signed text, and so the signature, the same on every run.
  const std::string owner_id = "AAECAwQFBgcICQoLDA0ODw";
  const std::uint64_t timestamp = 1700000000123;
  auto reply = test::run_account_oracle({{"serviceKey",
                                          {{"phrase", kPhrase},
                                           {"salt", std::string(service_key_salt())},
                                           {"ownerId", owner_id},
                                           {"timestamp", timestamp}}}});
  ASSERT_TRUE(reply) << reply.error();
  const auto& expected = (*reply)["serviceKey"];

  const ServiceKey key = service_key_from_mnemonic(kPhrase);
  EXPECT_EQ(key.public_key_base64, expected["publicKey"]);
  const std::vector<Header> with_key = {
      {"X-Owner-Id", owner_id},
      {"X-Timestamp", "1700000000123"},
      {"X-Signature", expected["signature"]},
      {"X-Public-Key", expected["publicKey"]},
  };
  EXPECT_EQ(signature_headers(key, owner_id, timestamp, true), with_key);
  // Drops the last header, so this relies on X-Public-Key coming last.
  const std::vector<Header> without_key(with_key.begin(), with_key.end() - 1);
  EXPECT_EQ(signature_headers(key, owner_id, timestamp, false), without_key);

  // The salt is an input of the derivation.
  EXPECT_NE(service_key_from_mnemonic(kPhrase, "another-salt-15").public_key_base64, key.public_key_base64);
}

}  // namespace
}  // namespace jb::account
