/*
 * Drives handle_account_message with JSON requests and compares its replies with the derivation
 * functions called directly. ok() expects success and returns the reply, while error_of() expects
 * failure and returns the error text, so each test reads as request and expected answer. The cases
 * cover phrase validation, account and shard owners, new accounts, signed headers, malformed
 * requests and what reaches stderr.
 */
#include "native/store/account/account_channel.h"

#include <gtest/gtest.h>

#include "native/common/base64.h"
#include "native/common/json_bytes.h"
#include "native/crypto/ed25519.h"
#include "native/host/secrets/stderr_capture.h"
#include "native/store/account/bip39.h"
#include "native/store/account/id.h"

namespace jb::account {
namespace {

using nlohmann::json;

const char* const kPhrase = "ozone drill grab fiber curtain grace pudding thank cruise elder eight picnic";

// On failure this records the error and returns null JSON, so the test goes on and reports every
// mismatch instead of stopping.
json ok(const json& message) {
  auto result = handle_account_message(message);
  EXPECT_TRUE(result) << message.dump() << ": " << (result ? "" : result.error());
  return result ? *result : json();
}

// Returns an empty string when the call unexpectedly succeeds, after recording the failure.
std::string error_of(const json& message) {
  auto result = handle_account_message(message);
  EXPECT_FALSE(result) << message.dump();
  return result ? "" : result.error();
}

TEST(AccountChannel, ValidateAndOwnerFromPhrase) {
  EXPECT_EQ(ok({{"op", "validate-phrase"}, {"phrase", kPhrase}}), json({{"valid", true}}));
  // A trailing space is enough to make the phrase invalid, so phrase text is checked as given, not
  // trimmed.
  EXPECT_EQ(ok({{"op", "validate-phrase"}, {"phrase", std::string(kPhrase) + " "}}), json({{"valid", false}}));

  const json owner = ok({{"op", "owner-from-phrase"}, {"phrase", kPhrase}});
  auto expected = app_owner_from_mnemonic(kPhrase);
  ASSERT_TRUE(expected);
  // The channel's owner must equal owner_to_json of the direct derivation field for field.
  EXPECT_EQ(owner, owner_to_json(*expected));
  EXPECT_EQ(owner["type"], "AppOwner");
  EXPECT_EQ(owner["mnemonic"], kPhrase);
  EXPECT_EQ(bytes_from_json(owner["encryptionKey"])->size(), 32u);
  EXPECT_EQ(bytes_from_json(owner["writeKey"])->size(), 16u);

  // A two-word phrase is refused with the phrase echoed after the fixed prefix.
  EXPECT_EQ(error_of({{"op", "owner-from-phrase"}, {"phrase", "ozone drill"}}), "Invalid BIP39 mnemonic: ozone drill");
}

TEST(AccountChannel, ShardOwnerMatchesDirectDerivation) {
  auto parent = app_owner_from_mnemonic(kPhrase);
  ASSERT_TRUE(parent);
  const json parent_json = owner_to_json(*parent);
  // The parent is sent in full, as the page would send it, though only its encryptionKey is used.
  const json shard = ok({{"op", "shard-owner"}, {"parent", parent_json}, {"path", {"jotter-box", "registry"}}});
  const std::vector<std::string> path = {"jotter-box", "registry"};
  EXPECT_EQ(shard, owner_to_json(shard_owner(*parent, path)));
  EXPECT_EQ(shard["type"], "ShardOwner");
  EXPECT_FALSE(shard.contains("mnemonic"));

  // A numeric label is its decimal text.
  const std::vector<std::string> numeric = {"media", "42"};
  // The integer 42 must give the same shard id as the string "42".
  EXPECT_EQ(ok({{"op", "shard-owner"}, {"parent", parent_json}, {"path", {"media", 42}}})["id"],
            shard_owner(*parent, numeric).id);
}

TEST(AccountChannel, NewAccountIsConsistent) {
  const json created = ok({{"op", "new-account"}});
  auto secret = bytes_from_json(created["secret"]);
  ASSERT_TRUE(secret);
  EXPECT_EQ(secret->size(), 32u);
  EXPECT_EQ(created["owner"]["mnemonic"], created["phrase"]);
  EXPECT_EQ(ok({{"op", "owner-from-phrase"}, {"phrase", created["phrase"]}}), created["owner"]);
  // The phrase decodes back to exactly the returned secret, so the secret is the phrase's entropy.
  auto entropy = mnemonic_to_entropy(created["phrase"].get<std::string>());
  ASSERT_TRUE(entropy);
  EXPECT_EQ(Bytes(entropy->view().begin(), entropy->view().end()), *secret);
}

TEST(AccountChannel, SignatureHeadersVerifyWithThePublicKey) {
  const std::string owner_id = create_id();
  // A fixed timestamp makes X-Timestamp predictable; the signature must verify against
  // "<ownerId>:1700000000000" with the returned public key.
  const json headers = ok({{"op", "signature-headers"},
                           {"phrase", kPhrase},
                           {"ownerId", owner_id},
                           {"timestamp", 1700000000000},
                           {"includePublicKey", true}});
  EXPECT_EQ(headers["X-Owner-Id"], owner_id);
  EXPECT_EQ(headers["X-Timestamp"], "1700000000000");
  auto signature = base64::decode(headers["X-Signature"].get<std::string>());
  auto public_key = base64::decode(headers["X-Public-Key"].get<std::string>());
  ASSERT_TRUE(signature && public_key);
  EXPECT_TRUE(crypto::ed25519_verify(*public_key, as_bytes(owner_id + ":1700000000000"), *signature));

  // Without a timestamp the current time is used, which is later than the fixed one; without
  // includePublicKey no key header is sent.
  const json now = ok({{"op", "signature-headers"}, {"phrase", kPhrase}, {"ownerId", owner_id}});
  EXPECT_FALSE(now.contains("X-Public-Key"));
  EXPECT_GT(std::stoull(now["X-Timestamp"].get<std::string>()), 1700000000000ull);
}

TEST(AccountChannel, MalformedMessagesAreRefused) {
  // Each case pins the full error text. Field order matters: the shard-owner cases need a valid
  // 32-byte key to reach the path errors, and "abandon" needs a valid ownerId because the phrase
  // is checked last.
  const struct {
    json message;
    const char* error;
  } cases[] = {
      {json::array(), "Invalid account message: expected an object"},
      {{{"phrase", kPhrase}}, "Invalid account message: \"op\" must be a string"},
      {{{"op", "derive"}}, "Unknown account operation: derive"},
      {{{"op", "validate-phrase"}}, "Invalid account message: \"phrase\" must be a string"},
      {{{"op", "validate-phrase"}, {"phrase", 12}}, "Invalid account message: \"phrase\" must be a string"},
      {{{"op", "shard-owner"}, {"path", {"vault"}}},
       "Invalid account message: \"parent\" must be an owner with \"encryptionKey\""},
      {{{"op", "shard-owner"}, {"parent", {{"encryptionKey", bytes_to_json(Bytes(31, 1))}}}, {"path", {"vault"}}},
       "Invalid account message: \"encryptionKey\" must be 32 bytes"},
      {{{"op", "shard-owner"}, {"parent", {{"encryptionKey", bytes_to_json(Bytes(32, 1))}}}, {"path", "vault"}},
       "Invalid account message: \"path\" must be an array"},
      {{{"op", "shard-owner"}, {"parent", {{"encryptionKey", bytes_to_json(Bytes(32, 1))}}}, {"path", {1.5}}},
       "Invalid account message: path labels must be strings or integers"},
      {{{"op", "signature-headers"}, {"phrase", kPhrase}, {"ownerId", "not-an-id"}},
       "Invalid account message: \"ownerId\" must be an OwnerId"},
      {{{"op", "signature-headers"}, {"phrase", kPhrase}, {"ownerId", "AAAAAAAAAAAAAAAAAAAAAA"}, {"timestamp", -1}},
       "Invalid account message: \"timestamp\" must be a non-negative integer"},
      {{{"op", "signature-headers"}, {"phrase", "abandon"}, {"ownerId", "AAAAAAAAAAAAAAAAAAAAAA"}},
       "Invalid BIP39 mnemonic: abandon"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(c.message), c.error) << c.message.dump();
}

// Stderr is captured across successful and failing calls of every operation, including a phrase
// with a typo.
TEST(AccountChannel, NoPhraseOrKeyReachesStderr) {
  const std::string phrase = "hamster diagram private dutch cause delay private meat slide toddler razor book happy "
                             "fancy gospel tennis maple dilemma loan word shrug inflict delay length";
  const std::string typo = "hamster diagram private dutch cause delay private meat slide toddler razor book happy "
                           "fancy gospel tennis maple dilemma loan word shrug inflict delay lengthy";
  host::test::StderrCapture capture;
  const json owner = ok({{"op", "owner-from-phrase"}, {"phrase", phrase}});
  (void)handle_account_message({{"op", "owner-from-phrase"}, {"phrase", typo}});
  (void)handle_account_message({{"op", "validate-phrase"}, {"phrase", typo}});
  (void)handle_account_message({{"op", "shard-owner"}, {"parent", owner}, {"path", {"vault"}}});
  (void)handle_account_message({{"op", "new-account"}});
  (void)handle_account_message(
      {{"op", "signature-headers"}, {"phrase", phrase}, {"ownerId", owner["id"]}, {"includePublicKey", true}});
  const std::string output = capture.finish();
  // Both phrases start with "hamster", so one search covers the valid phrase and the typo.
  EXPECT_EQ(output.find("hamster"), std::string::npos);
  // The account's encryption key, in its base64url form, must not appear either.
  EXPECT_EQ(output.find(owner["encryptionKey"]["$bytes"].get<std::string>()), std::string::npos);
}

}  // namespace
}  // namespace jb::account
