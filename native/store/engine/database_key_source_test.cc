// The store over the real database key store, with the system keychain out
// of reach (a D-Bus session address that leads nowhere): the key goes to
// "store1.key" beside the database, and a second start reads it back.
#include "native/store/engine/database_key_source.h"

#include <sys/stat.h>

#include <cstdlib>

#include <gtest/gtest.h>

#include "native/store/engine/store.h"
#include "native/test/temp_dir.h"

namespace jb::store {
namespace {

class NoSessionBus : public ::testing::Environment {
 public:
  void SetUp() override { ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/jb-no-session-bus", 1); }
};

[[maybe_unused]] ::testing::Environment* const kNoSessionBus = ::testing::AddGlobalTestEnvironment(new NoSessionBus);

TEST(SystemDatabaseKeySource, KeepsTheKeyInTheFileWithoutAKeychain) {
  test::TempDir dir;
  const auto options = [&] {
    StoreOptions made;
    made.data_dir = dir.path();
    made.keys = system_database_key_source();
    return made;
  };
  const DbSchema schema = {{{"note", {"content"}}}, {}};
  std::string owner;
  {
    auto store = Store::start(options(), schema);
    ASSERT_TRUE(store) << error_text(store.error());
    EXPECT_EQ((*store)->key_location(), host::DatabaseKeyLocation::kFile);
    owner = (*store)->app_owner().id;
  }
  struct stat info {};
  ASSERT_EQ(::stat((dir.path() / "store1.key").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_FALSE(Database::open(dir.path() / "store1.db", std::nullopt).has_value());

  auto again = Store::start(options(), schema);
  ASSERT_TRUE(again) << error_text(again.error());
  EXPECT_EQ((*again)->app_owner().id, owner);
  EXPECT_EQ((*again)->key_location(), host::DatabaseKeyLocation::kFile);
}

}  // namespace
}  // namespace jb::store
