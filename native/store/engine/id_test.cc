/*
 * Checks that Id::parse accepts only the 22-character unpadded Base64url text of 16 bytes, and
 * that random ids round-trip through both text and bytes.
 */
#include "native/store/engine/id.h"

#include <set>

#include <gtest/gtest.h>

namespace jb::store {
namespace {

TEST(Id, TextsAreIdsOnlyInTheirOneEncoding) {
  const struct {
    const char* text;
    bool valid;
  } cases[] = {
      {"AAAAAAAAAAAAAAAAAAAAAA", true},
      {"-_0123456789abcdefghiQ", true},
      {"AAAAAAAAAAAAAAAAAAAAA", false},    // 21 characters
      {"AAAAAAAAAAAAAAAAAAAAAAA", false},  // 23 characters
      {"AAAAAAAAAAAAAAAAAAAAAB", false},   // non-zero trailing bits: another text of the same bytes exists
      {"AAAAAAAAAAAAAAAAAAAA+A", false},   // standard alphabet
      {"AAAAAAAAAAAAAAAAAAAA==", false},
      {"AAAAAAAAAAAAAAAAAAAA A", false},
      {"", false},
  };
  for (const auto& c : cases) {
    const auto id = Id::parse(c.text);
    EXPECT_EQ(id.has_value(), c.valid) << c.text;
    if (id) {
      // An accepted text must re-encode to itself; that is what makes it the only text of its
      // bytes.
      EXPECT_EQ(id->text(), c.text);
    }
  }
}

TEST(Id, RandomIdsAreDistinctAndRoundTrip) {
  std::set<std::string> texts;
  for (int i = 0; i < 200; ++i) {
    const Id id = Id::random();
    const std::string text = id.text();
    ASSERT_EQ(text.size(), Id::kTextSize);
    ASSERT_EQ(Id::parse(text), id);
    ASSERT_EQ(Id::from_bytes(id.bytes()), id);
    texts.insert(text);
  }
  // Two hundred distinct texts mean no random id repeated in this sample; any repeat would shrink
  // the set.
  EXPECT_EQ(texts.size(), 200u);
  const Bytes fifteen(15, 0);
  // from_bytes rejects any length but 16, here one byte short.
  EXPECT_FALSE(Id::from_bytes(fifteen).has_value());
}

}  // namespace
}  // namespace jb::store
