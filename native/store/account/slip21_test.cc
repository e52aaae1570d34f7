/*
 * Checks slip21_derive against fixed expected keys: the BIP-39 seed of a twelve-word phrase is
 * checked first, then each path in a table is derived from that seed and compared as hex.
 */
#include "native/store/account/slip21.h"

#include <gtest/gtest.h>

#include <vector>

#include "native/crypto/test_hex.h"
#include "native/store/account/bip39.h"

namespace jb::account {
namespace {

using crypto::test::to_hex;

// The published SLIP-0021 example: the seed of "all all ... all" (12 words,
// no passphrase) and its derived keys.
TEST(Slip21, PublishedVector) {
  const auto seed = mnemonic_to_seed("all all all all all all all all all all all all");
  // Pinning the seed first separates a BIP-39 fault from a SLIP-0021 fault when a key does not
  // match.
  ASSERT_EQ(to_hex(seed.view()),
            "c76c4ac4f4e4a00d6b274d5c39c700bb4a7ddc04fbc6f78e85ca75007b5b495f"
            "74a9043eeb77bdd53aa6fc3a0e31462270316fa04b8c19114c8798706cd02ac8");
  const struct {
    std::vector<std::string> path;
    const char* key;
  } cases[] = {
      {{}, "dbf12b44133eaab506a740f6565cc117228cbf1dd70635cfa8ddfdc9af734756"},
      {{"SLIP-0021"}, "1d065e3ac1bbe5c7fad32cf2305f7d709dc070d672044a19e610c77cdf33de0d"},
      {{"SLIP-0021", "Master encryption key"}, "ea163130e35bbafdf5ddee97a17b39cef2be4b4f390180d65b54cf05c6a82fde"},
      {{"SLIP-0021", "Authentication key"}, "47194e938ab24cc82bfa25f6486ed54bebe79c40ae2a5a32ea6db294d81861a6"},
  };
  // The cases cover the empty path, one label, and two label paths that share their first label.
  for (const auto& c : cases) {
    EXPECT_EQ(to_hex(slip21_derive(seed.view(), c.path).view()), c.key) << testing::PrintToString(c.path);
  }
}

}  // namespace
}  // namespace jb::account
