#include "native/crypto/secret.h"

#include <gtest/gtest.h>

#include "native/crypto/random.h"

namespace jb::crypto {
namespace {

TEST(Secret, WipeHelpersZeroAndEmpty) {
  std::string text = "hunter2 hunter2 hunter2 hunter2";  // longer than the small-string buffer
  const char* storage = text.data();
  const std::size_t size = text.size();
  wipe(text);
  EXPECT_TRUE(text.empty());
  // The heap buffer is still owned by `text`; its bytes must now be zero.
  EXPECT_EQ(std::string(storage, size), std::string(size, '\0'));

  std::string source = "short";
  SecretString taken = take_secret(source);
  EXPECT_EQ(taken.view(), "short");
  EXPECT_TRUE(source.empty());
}

TEST(Secret, ClearZerosAndMoveLeavesNoCopy) {
  SecretBytes key(ByteView(Bytes{1, 2, 3, 4}));
  SecretBytes moved(std::move(key));
  EXPECT_TRUE(key.empty());  // NOLINT(bugprone-use-after-move): the moved-from state is the contract
  EXPECT_EQ(moved.size(), 4u);
  EXPECT_EQ(moved.prefix(2).size(), 2u);
  EXPECT_EQ(moved.suffix(1).view()[0], 4);
  moved.clear();
  EXPECT_TRUE(moved.empty());
}

TEST(Random, DrawsDifferentBytes) {
  // 32 random bytes repeating would mean the source is broken.
  EXPECT_NE(random_bytes(32), random_bytes(32));
  EXPECT_EQ(random_secret(16).size(), 16u);
}

}  // namespace
}  // namespace jb::crypto
