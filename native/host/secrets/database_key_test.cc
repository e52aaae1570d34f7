/*
 * Tests the file branch of the database key store, which needs keychain::is_available() to be
 * false, as the first check asserts. The first test follows the sequence absent, created, loaded
 * again, refused on a second create. The second feeds malformed files and checks that each is an
 * error and is left as it was.
 */
#include "native/host/secrets/database_key.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "native/host/secrets/keychain.h"
#include "native/host/secrets/test_support.h"

namespace jb::host {
namespace {

using test::read_text;
using test::write_text;

// Without a session bus (no_session_bus.cc) the key lives in store1.key.
TEST(DatabaseKeyFile, CreatedOnceThenLoaded) {
  // With a reachable keychain the key would go there, and the file and mode checks below would not
  // hold.
  ASSERT_FALSE(keychain::is_available());
  jb::test::TempDir dir;
  // The directory does not exist yet: open fails with ENOENT, which load reports as absence, not
  // an error.
  const auto data_dir = dir.path() / "not yet created";
  auto missing = load_database_key(data_dir);
  ASSERT_TRUE(missing);
  EXPECT_FALSE(*missing);

  auto created = get_or_create_database_key(data_dir);
  ASSERT_TRUE(created) << created.error();
  EXPECT_EQ(created->location, DatabaseKeyLocation::kFile);
  EXPECT_EQ(database_key_location_name(created->location), "file");
  EXPECT_EQ(created->key.size(), 32u);
  const auto path = data_dir / "store1.key";
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  // Masking with 0777 compares only the permission bits. fchmod sets 0600 whatever the umask is.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // 32 bytes are 256 bits, and 256 / 6 rounds up to 43 Base64url characters without padding.
  EXPECT_EQ(read_text(path).size(), 43u);

  // A second call loads the existing key instead of drawing a new one.
  auto again = get_or_create_database_key(data_dir);
  ASSERT_TRUE(again);
  EXPECT_EQ(to_string(again->key.view()), to_string(created->key.view()));
  auto loaded = load_database_key(data_dir);
  ASSERT_TRUE(loaded && *loaded);
  EXPECT_EQ(to_string((*loaded)->key.view()), to_string(created->key.view()));

  // An existing key is never replaced.
  auto second = create_database_key(data_dir);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), "A database key is already stored");
  EXPECT_EQ(to_string((*load_database_key(data_dir))->key.view()), to_string(created->key.view()));
}

TEST(DatabaseKeyFile, MalformedKeyIsAnErrorAndIsKept) {
  jb::test::TempDir dir;
  // Empty text, a short text, 43 valid characters plus a newline (nothing is trimmed), 42
  // characters plus "=", and 44 characters: each must be rejected.
  const std::string texts[] = {"", "short", std::string(43, 'A') + "\n", std::string(42, 'A') + "=",
                               std::string(44, 'A')};
  for (const std::string& text : texts) {
    write_text(dir.path() / "store1.key", text);
    auto loaded = load_database_key(dir.path());
    ASSERT_FALSE(loaded) << text;
    EXPECT_EQ(loaded.error(), "The database key in store1.key is malformed");
    // A malformed file blocks creation as well, so no fresh key is drawn over it.
    EXPECT_FALSE(get_or_create_database_key(dir.path()));
    // Failing calls leave the file byte for byte as written.
    EXPECT_EQ(read_text(dir.path() / "store1.key"), text);
  }
}

}  // namespace
}  // namespace jb::host
