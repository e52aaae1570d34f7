/*
 * Checks change encryption end to end: the Padmé lengths, the byte layout of an encoded plaintext,
 * the round trip of many generated changes, and the ways decrypt_change refuses its input.
 */
#include "native/store/sync/encrypted_change.h"

#include <gtest/gtest.h>

#include <random>

#include "native/crypto/random.h"
#include "native/store/sync/sync_test_util.h"

namespace jb::sync {
namespace {

using testing::ts;

TEST(EncryptedChange, PadmeLengths) {
  // Worked cases: for 1025, E = 10 and S = 4, so the length rounds up to a multiple of 64, giving
  // 1088; for 100, E = 6 and S = 3, giving a multiple of 8, 104; 36 and 1024 are already multiples
  // and stay.
  const std::pair<std::size_t, std::size_t> cases[] = {{36, 36},   {100, 104}, {1000, 1024}, {1024, 1024},
                                                       {1025, 1088}, {255, 256}, {2, 2},       {65537, 67584}};
  for (const auto& [length, padded] : cases) EXPECT_EQ(padme_length(length), padded) << length;
}

store::DbChange sample_change() {
  store::DbChange change;
  change.table = "note";
  change.id = *store::Id::parse("AAECAwQFBgcICQoLDA0ODw");
  change.values = {{"content", std::string("hello")}, {"pinned", std::int64_t{2}}, {"meta", std::string("123")}};
  change.is_insert = true;
  change.is_delete = false;
  return change;
}

TEST(EncryptedChange, PlaintextLayout) {
  const Bytes plaintext = encode_change_plaintext(ts(300, 2, 0xab), sample_change());
  ASSERT_GE(plaintext.size(), 40u);
  EXPECT_EQ(plaintext[0], 1);  // version
  EXPECT_EQ(testing::hex(ByteView(plaintext).subspan(1, 16)), testing::hex(ts(300, 2, 0xab)));
  EXPECT_EQ(plaintext[17], 0b011);  // isInsert, isDelete given and false
  // An encoded plaintext is already at its Padmé length, so padding it again would add nothing.
  EXPECT_EQ(plaintext.size(), padme_length(plaintext.size()));
  const auto decoded = decode_change_plaintext(plaintext);
  ASSERT_TRUE(decoded.has_value()) << decoded.error();
  EXPECT_EQ(decoded->change, sample_change());
}

TEST(EncryptedChange, RandomChangesRoundTrip) {
  // The seeded generator yields the same 300 changes on every run; only the key differs.
  std::mt19937_64 random(9);
  const Bytes key = crypto::random_bytes(32);
  for (int i = 0; i < 300; ++i) {
    const store::DbChange change = testing::random_change(random);
    const auto t = ts(1'700'000'000'000 + i, static_cast<std::uint16_t>(i));
    const Bytes encrypted = encrypt_change(key, t, change);
    auto decrypted = decrypt_change(key, t, encrypted);
    ASSERT_TRUE(decrypted.has_value()) << error_type(decrypted.error());
    // NaN never appears in random_change's doubles.
    ASSERT_EQ(*decrypted, change);
  }
}

TEST(EncryptedChange, RefusesWrongKeyMovedTimestampAndStoreColumns) {
  const Bytes key = crypto::random_bytes(32);
  const Bytes encrypted = encrypt_change(key, ts(10), sample_change());

  const auto wrong_key = decrypt_change(crypto::random_bytes(32), ts(10), encrypted);
  ASSERT_FALSE(wrong_key.has_value());
  EXPECT_EQ(sync_error_to_json(wrong_key.error()), nlohmann::json({{"type", "SymmetricCryptoDecryptError"}}));

  const auto moved = decrypt_change(key, ts(11), encrypted);
  ASSERT_FALSE(moved.has_value());
  EXPECT_EQ(error_type(moved.error()), "ProtocolTimestampMismatchError");

  Bytes tampered = encrypted;
  // Flipping one bit of the last byte must fail authentication rather than decode to some other
  // change.
  tampered.back() ^= 1;
  EXPECT_EQ(error_type(decrypt_change(key, ts(10), tampered).error()), "SymmetricCryptoDecryptError");
  // Thirty bytes are the nonce and little more, too short to read as an encrypted change, and that
  // is reported as invalid data rather than as a decryption failure.
  EXPECT_EQ(error_type(decrypt_change(key, ts(10), ByteView(encrypted).first(30)).error()), "ProtocolInvalidDataError");

  store::DbChange writes_store_column = sample_change();
  writes_store_column.values.emplace_back("createdAt", std::string("x"));
  // encrypt_change accepts a store column, so the refusal comes only on the decrypting side, after
  // the plaintext is read.
  const auto refused = decrypt_change(key, ts(10), encrypt_change(key, ts(10), writes_store_column));
  ASSERT_FALSE(refused.has_value());
  const auto record = sync_error_to_json(refused.error());
  EXPECT_EQ(record["type"], "ProtocolInvalidDataError");
  EXPECT_EQ(record["error"], "ValidDbChangeValues: createdAt");
}

}  // namespace
}  // namespace jb::sync
