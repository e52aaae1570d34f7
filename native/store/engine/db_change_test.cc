/*
 * Checks that an ordinary change passes and that a bad one reports its offending columns.
 */
#include "native/store/engine/db_change.h"

#include <gtest/gtest.h>

namespace jb::store {
namespace {

TEST(DbChange, ValuesMayNotNameStoreColumnsOrRepeatAColumn) {
  DbChange change{"note", Id::random(), {{"content", std::string("hi")}, {"pinned", std::int64_t{1}}}, true, false};
  EXPECT_TRUE(validate_db_change(change).has_value());

  change.values = {{"content", nullptr},  {"createdAt", std::string("x")}, {"isDeleted", std::int64_t{1}},
                   {"blob", Bytes{1, 2}}, {"content", 2.5},               {"ownerId", std::string("y")},
                   {"id", std::string("z")}, {"updatedAt", std::string("w")}};
  const auto result = validate_db_change(change);
  ASSERT_FALSE(result.has_value());
  // "content" is listed once, at the place of its second appearance; the store-written names keep
  // their own order, and "blob" passes.
  EXPECT_EQ(result.error(), StoreError(ValidDbChangeValuesError{
                                {"createdAt", "isDeleted", "content", "ownerId", "id", "updatedAt"}}));
}

}  // namespace
}  // namespace jb::store
