/*
 * Checks owner derivation against an independent reference through the account oracle, for a
 * 24-word phrase, a 12-word phrase and three shard paths. Also checks that derivation repeats
 * exactly and that a secret and its phrase give the same owner. A bad checksum must be refused
 * with the phrase in the error, and a new account's phrase must restore it.
 */
#include "native/store/account/owner.h"

#include <gtest/gtest.h>

#include <vector>

#include "native/crypto/test_hex.h"
#include "native/store/account/account_oracle.h"
#include "native/store/account/bip39.h"
#include "native/store/account/id.h"

namespace jb::account {
namespace {

using crypto::test::hex;
using crypto::test::to_hex;

const char* const kPhrase24 =
    "hamster diagram private dutch cause delay private meat slide toddler razor book happy fancy gospel tennis "
    "maple dilemma loan word shrug inflict delay length";

// Paths of one, two and three labels, so shard derivation is checked at several depths.
const std::vector<std::vector<std::string>> kAppPaths = {
    {"jotter-box", "registry"},
    {"vault"},
    {"jotter-box", "notebook", "0b6f2c5e-8a43-4c1e-9d55-3f1e2a7b9c10"},
};

// Compares the id text directly and the keys as hex against the reference's fields.
void expect_owner(const Owner& owner, const nlohmann::json& expected) {
  EXPECT_EQ(owner.id, expected["id"]);
  EXPECT_EQ(to_hex(owner.encryption_key.view()), expected["encryptionKey"]);
  EXPECT_EQ(to_hex(owner.write_key.view()), expected["writeKey"]);
}

// The account, registry and notebook owners of a phrase match an
// independent implementation, and derive again to the same values.
TEST(Owner, PhraseGivesTheSameOwnersAsTheReference) {
  const char* const phrases[] = {kPhrase24,
                                 "ozone drill grab fiber curtain grace pudding thank cruise elder eight picnic"};
  for (const char* phrase : phrases) {
    SCOPED_TRACE(phrase);
    // The reply holds the account owner and one shard per path in kAppPaths order, which
    // expected["shards"][i] relies on.
    auto reply = test::run_account_oracle({{"owner", {{"phrase", phrase}, {"paths", kAppPaths}}}});
    ASSERT_TRUE(reply) << reply.error();
    const auto& expected = (*reply)["owner"];

    // Two separate derivations from the same phrase must agree, so derivation depends on the
    // phrase alone.
    auto first = app_owner_from_mnemonic(phrase);
    auto second = app_owner_from_mnemonic(phrase);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->type, OwnerType::kAppOwner);
    EXPECT_EQ(first->mnemonic->view(), phrase);
    EXPECT_TRUE(is_valid_id(first->id));
    EXPECT_EQ(first->encryption_key.size(), kEncryptionKeySize);
    EXPECT_EQ(first->write_key.size(), kWriteKeySize);
    expect_owner(*first, expected["account"]);
    expect_owner(*second, expected["account"]);
    for (std::size_t i = 0; i < kAppPaths.size(); ++i) {
      const Owner shard = shard_owner(*first, kAppPaths[i]);
      EXPECT_EQ(shard.type, OwnerType::kShardOwner);
      EXPECT_FALSE(shard.mnemonic);
      expect_owner(shard, expected["shards"][i]);
      // Shards of the second account owner must get the same Ids as those of the first.
      EXPECT_EQ(shard_owner(*second, kAppPaths[i]).id, shard.id);
    }
  }
}

// The 12-word phrase decodes to 16 bytes, and the owner built from those bytes directly must match
// it field by field; the secret path also recomputes the same phrase.
TEST(Owner, TwelveWordPhraseUsesItsSixteenByteEntropy) {
  const char* phrase = "legal winner thank year wave sausage worth useful legal winner thank yellow";
  auto from_phrase = app_owner_from_mnemonic(phrase);
  auto from_secret = app_owner_from_secret(hex("7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f"));
  ASSERT_TRUE(from_phrase && from_secret);
  EXPECT_EQ(from_phrase->id, from_secret->id);
  EXPECT_EQ(to_hex(from_phrase->encryption_key.view()), to_hex(from_secret->encryption_key.view()));
  EXPECT_EQ(to_hex(from_phrase->write_key.view()), to_hex(from_secret->write_key.view()));
  EXPECT_EQ(from_secret->mnemonic->view(), phrase);
}

TEST(Owner, WrongLastWordIsRefused) {
  // Every word is in the list; only the checksum carried by the last word fails.
  const std::string phrase = "legal winner thank year wave sausage worth useful legal winner thank wrong";
  auto owner = app_owner_from_mnemonic(phrase);
  ASSERT_FALSE(owner);
  EXPECT_EQ(owner.error(), "Invalid BIP39 mnemonic: " + phrase);
}

TEST(Owner, NewAccountHasATwentyFourWordPhraseThatRestoresIt) {
  const Owner created = create_app_owner();
  ASSERT_TRUE(created.mnemonic);
  const std::string_view phrase = created.mnemonic->view();
  // 23 spaces mean 24 words, the phrase length for a 32-byte secret.
  EXPECT_EQ(std::count(phrase.begin(), phrase.end(), ' '), 23);
  auto restored = app_owner_from_mnemonic(phrase);
  ASSERT_TRUE(restored);
  EXPECT_EQ(restored->id, created.id);
  EXPECT_EQ(to_hex(restored->encryption_key.view()), to_hex(created.encryption_key.view()));
  // A second account gets a different Id because its secret is random.
  EXPECT_NE(create_app_owner().id, created.id);
}

}  // namespace
}  // namespace jb::account
