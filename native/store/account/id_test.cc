/*
 * Checks that Ids round-trip through their bytes, that fresh Ids differ, and that only the single
 * strict 22-character encoding of 16 bytes is accepted.
 */
#include "native/store/account/id.h"

#include <gtest/gtest.h>

namespace jb::account {
namespace {

TEST(Id, RoundTripAndFreshness) {
  const std::string id = create_id();
  EXPECT_EQ(id.size(), kIdTextLength);
  auto bytes = id_to_bytes(id);
  ASSERT_TRUE(bytes) << bytes.error();
  EXPECT_EQ(id_from_bytes(*bytes), id);
  EXPECT_NE(create_id(), id);

  // 16 bytes are 128 bits. 21 characters carry 126 of them, and the last character holds the final
  // 2 bits plus 4 zero bits, so all ones end in 110000, which is 'w'.
  IdBytes all_ones;
  all_ones.fill(0xFF);
  EXPECT_EQ(id_from_bytes(all_ones), "_____________________w");
}

TEST(Id, RefusesTextsThatAreNotTheOnlyEncoding) {
  const char* invalid[] = {
      "",
      "AAAAAAAAAAAAAAAAAAAAA",     // 21 characters
      "AAAAAAAAAAAAAAAAAAAAAAA",   // 23 characters
      "AAAAAAAAAAAAAAAAAAAAAB",    // non-zero trailing bits
      "AAAAAAAAAAAAAAAAAAAA==",    // padding
      "AAAAAAAAAAAAAAAAAAAAA+",    // standard alphabet
      "AAAAAAAAAAAAAAAAAAAA A",
  };
  for (const char* text : invalid) {
    EXPECT_FALSE(is_valid_id(text)) << text;
    EXPECT_EQ(id_to_bytes(text).error(), std::string("Invalid Id: ") + text);
  }
  EXPECT_TRUE(is_valid_id("AAAAAAAAAAAAAAAAAAAAAA"));
  EXPECT_TRUE(is_valid_id("_____________________w"));
}

}  // namespace
}  // namespace jb::account
