/*
 * Tests the BIP-39 conversions against a digest of the compiled word list, published vectors,
 * malformed phrases, bad entropy lengths and random entropy checked by an external reference
 * through the account oracle. Each valid case is checked in three directions: entropy to phrase,
 * phrase back to entropy, and phrase to seed. Invalid cases check both is_valid_mnemonic and the
 * exact error text from mnemonic_to_entropy. A change to the error prefix, or to which text the
 * error quotes, breaks them.
 */
#include "native/store/account/bip39.h"

#include <gtest/gtest.h>

#include <string>

#include "native/crypto/digest.h"
#include "native/crypto/random.h"
#include "native/crypto/test_hex.h"
#include "native/store/account/account_oracle.h"

namespace jb::account {
namespace {

using crypto::test::hex;
using crypto::test::to_hex;

// Hashing the words with a newline after each one pins both content and order, so a changed,
// reordered or missing word fails here.
TEST(Bip39, CompiledWordListIsThePublishedOne) {
  const auto words = bip39_english_words();
  ASSERT_EQ(words.size(), 2048u);
  std::string joined;
  for (const auto word : words) joined.append(word).append("\n");
  EXPECT_EQ(to_hex(crypto::sha256(as_bytes(joined))),
            "2f5eed53a4727b4bf8880d8f3f199efc90e58503646d9ff8eff3a2ed3b24dbda");
  // Lookup is a binary search.
  EXPECT_TRUE(std::is_sorted(words.begin(), words.end()));
}

// Published BIP-39 vectors (English, passphrase "TREZOR").
TEST(Bip39, PublishedVectors) {
  // Each vector pairs hex entropy with its phrase and with its seed under passphrase "TREZOR";
  // entropy lengths of 16, 24 and 32 bytes are covered.
  const struct {
    const char* entropy;
    const char* phrase;
    const char* seed;
  } vectors[] = {
      {"00000000000000000000000000000000",
       "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about",
       "c55257c360c07c72029aebc1b53c05ed0362ada38ead3e3e9efa3708e53495531f09a6987599d18264c1e1c92f2cf141630c7a3c4ab7c8"
       "1b2f001698e7463b04"},
      {"7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f", "legal winner thank year wave sausage worth useful legal winner thank yellow",
       "2e8905819b8723fe2c1d161860e5ee1830318dbf49a83bd451cfb8440c28bd6fa457fe1296106559a3c80937a1c1069be3a3a5bd381ee6"
       "260e8d9739fce1f607"},
      {"80808080808080808080808080808080",
       "letter advice cage absurd amount doctor acoustic avoid letter advice cage above",
       "d71de856f81a8acc65e6fc851a38d4d7ec216fd0796d0a6827a3ad6ed5511a30fa280f12eb2e47ed2ac03b5c462a0358d18d69fe4f985e"
       "c81778c1b370b652a8"},
      {"ffffffffffffffffffffffffffffffff", "zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo wrong",
       "ac27495480225222079d7be181583751e86f571027b0497b5b5d11218e0a8a13332572917f0f8e5a589620c6f15b11c61dee327651a14c"
       "34e18231052e48c069"},
      {"808080808080808080808080808080808080808080808080",
       "letter advice cage absurd amount doctor acoustic avoid letter advice cage absurd amount doctor acoustic avoid "
       "letter always",
       "107d7c02a5aa6f38c58083ff74f04c607c2d2c0ecc55501dadd72d025b751bc27fe913ffb796f841c49b1d33b610cf0e91d3aa239027f5"
       "e99fe4ce9e5088cd65"},
      {"0000000000000000000000000000000000000000000000000000000000000000",
       "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
       "abandon abandon abandon abandon abandon abandon abandon abandon abandon art",
       "bda85446c68413707090a52022edd26a1c9462295029f2e60cd7c4f2bbd3097170af7a4d73245cafa9c3cca8d561a7c3de6f5d4a10be8e"
       "d2a5e608d68f92fcc8"},
      {"ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff",
       "zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo vote",
       "dd48c104698c30cfe2b6142103248622fb7bb0ff692eebb00089b32d22484e1613912f0a5b694407be899ffd31ed3992c456cdf60f5d45"
       "64b8ba3f05a69890ad"},
      {"9e885d952ad362caeb4efe34a8e91bd2",
       "ozone drill grab fiber curtain grace pudding thank cruise elder eight picnic",
       "274ddc525802f7c828d8ef7ddbcdc5304e87ac3535913611fbbfa986d0c9e5476c91689f9c8a54fd55bd38606aa6a8595ad213d4c9c9f9"
       "aca3fb217069a41028"},
      {"68a79eaca2324873eacc50cb9c6eca8cc68ea5d936f98787c60c7ebc74e6ce7c",
       "hamster diagram private dutch cause delay private meat slide toddler razor book happy fancy gospel tennis "
       "maple dilemma loan word shrug inflict delay length",
       "64c87cde7e12ecf6704ab95bb1408bef047c22db4cc7491c4271d170a1b213d20b385bc1588d9c7b38f1b39d415665b8a9030c9ec653d7"
       "5e65f847d8fc1fc440"},
  };
  for (const auto& v : vectors) {
    SCOPED_TRACE(v.phrase);
    // Compares views, so the produced phrase must match the published text byte for byte,
    // including single spaces.
    auto phrase = entropy_to_mnemonic(hex(v.entropy));
    ASSERT_TRUE(phrase) << phrase.error();
    EXPECT_EQ(phrase->view(), v.phrase);
    // Decodes the published text rather than the phrase just produced, so decoding is checked
    // independently of encoding.
    auto entropy = mnemonic_to_entropy(v.phrase);
    ASSERT_TRUE(entropy) << entropy.error();
    EXPECT_EQ(to_hex(entropy->view()), v.entropy);
    EXPECT_EQ(to_hex(mnemonic_to_seed(v.phrase, "TREZOR").view()), v.seed);
  }
}

TEST(Bip39, RefusesInvalidPhrasesWithTheirText) {
  const std::string valid = "legal winner thank year wave sausage worth useful legal winner thank yellow";
  // Covers the empty text, leading, trailing and newline white space, a doubled space, a wrong
  // last word, an upper-case letter, an unknown word and several word counts outside 12, 15, 18,
  // 21 and 24.
  const std::string invalid[] = {
      "",
      " " + valid,
      valid + " ",
      valid + "\n",
      "legal winner thank year wave sausage worth useful legal winner thank  yellow",
      "legal winner thank year wave sausage worth useful legal winner thank wave",  // checksum (last word)
      "Legal winner thank year wave sausage worth useful legal winner thank yellow",
      "legal winner thank year wave sausage worth useful legal winner yellow",  // 11 words
      "legal winner thank year wave sausage worth useful legal winner thank yellowx",
      "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about",
      // 27 words, all known.
      valid + " " + valid.substr(0, valid.find(" wave")),
  };
  // Each text must fail in both calls, and the error must quote the input unchanged, trailing
  // newline and all.
  for (const auto& phrase : invalid) {
    EXPECT_FALSE(is_valid_mnemonic(phrase)) << phrase;
    auto entropy = mnemonic_to_entropy(phrase);
    ASSERT_FALSE(entropy) << phrase;
    EXPECT_EQ(entropy.error(), "Invalid BIP39 mnemonic: " + phrase);
  }
  // The control case shows the rejections come from the edits, not from the base phrase.
  EXPECT_TRUE(is_valid_mnemonic(valid));
}

TEST(Bip39, RefusesEntropyOfOtherLengths) {
  // Sizes 0, 12 and 36 fall outside 16 to 32 bytes; 15 and 17 are not multiples of 4.
  for (std::size_t size : {0u, 12u, 15u, 17u, 36u}) EXPECT_FALSE(entropy_to_mnemonic(Bytes(size, 1))) << size;
}

// Random entropy of every length, cross-checked against @scure/bip39.
TEST(Bip39, MatchesScureOnRandomEntropy) {
  std::vector<std::string> entropies;
  // Eight rounds of the five allowed sizes give 40 random entropies, so each length is sampled
  // several times.
  for (int round = 0; round < 8; ++round) {
    for (std::size_t size = 16; size <= 32; size += 4) entropies.push_back(to_hex(crypto::random_bytes(size)));
  }
  const std::string passphrase = "ｐａｓｓ é☃";  // fullwidth letters and a combining accent exercise NFKD
  // One oracle request carries every entropy and the passphrase. Results are matched to inputs by
  // position, so the size check below guards the indexing.
  auto reply = test::run_account_oracle({{"bip39", {{"entropies", entropies}, {"passphrase", passphrase}}}});
  ASSERT_TRUE(reply) << reply.error();
  const auto& results = (*reply)["bip39"];
  ASSERT_EQ(results.size(), entropies.size());
  for (std::size_t i = 0; i < entropies.size(); ++i) {
    // The phrase comes from the reference, so both encoding and decoding are compared against it.
    const std::string expected_phrase = results[i]["phrase"];
    auto phrase = entropy_to_mnemonic(hex(entropies[i]));
    ASSERT_TRUE(phrase);
    EXPECT_EQ(phrase->view(), expected_phrase) << entropies[i];
    auto entropy = mnemonic_to_entropy(expected_phrase);
    ASSERT_TRUE(entropy);
    EXPECT_EQ(to_hex(entropy->view()), entropies[i]);
    // Seeds are checked with the default passphrase and with the non-ASCII one, so salt
    // normalisation is exercised too.
    EXPECT_EQ(to_hex(mnemonic_to_seed(expected_phrase).view()), results[i]["seed"]);
    EXPECT_EQ(to_hex(mnemonic_to_seed(expected_phrase, passphrase).view()), results[i]["seedWithPassphrase"]);
  }
}

}  // namespace
}  // namespace jb::account
