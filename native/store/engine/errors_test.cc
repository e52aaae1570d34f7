/*
 * Checks the interface record of every StoreError alternative and the TransferableError form of
 * thrown values.
 */
#include "native/store/engine/errors.h"

#include <stdexcept>

#include <gtest/gtest.h>

namespace jb::store {
namespace {

TEST(StoreErrors, RecordsCarryTheirTypeAndFields) {
  const struct {
    StoreError error;
    // The expected texts list keys alphabetically because nlohmann::json's default object type
    // keeps its keys sorted.
    const char* json;
  } cases[] = {
      {TimestampDriftError{1, 300'002}, R"({"next":300002,"now":1,"type":"TimestampDriftError"})"},
      {TimestampTimeOutOfRangeError{}, R"({"type":"TimestampTimeOutOfRangeError"})"},
      {TimestampCounterOverflowError{}, R"({"type":"TimestampCounterOverflowError"})"},
      {ValidDbChangeValuesError{{"createdAt", "id"}}, R"({"columns":["createdAt","id"],"type":"ValidDbChangeValues"})"},
      {InvariantError{"invalid begin or end"},
       R"({"error":{"message":"invalid begin or end"},"type":"TransferableError"})"},
      {SqliteError{"no such table: note", 1}, R"({"error":{"code":1,"message":"no such table: note"},"type":"SqliteError"})"},
      {SqliteRollbackError{{{"type", "TimestampDriftError"}, {"now", 1}, {"next", 2}}, SqliteError{"cannot rollback", 1}},
       R"({"error":{"next":2,"now":1,"type":"TimestampDriftError"},"rollbackError":{"error":{"code":1,)"
       R"("message":"cannot rollback"},"type":"SqliteError"},"type":"SqliteError"})"},
      {DatabaseKeyError{"The keychain is locked"},
       R"({"error":{"message":"The keychain is locked"},"type":"DatabaseKeyError"})"},
  };
  // Comparing dumped text also checks nesting, such as the rollback case keeping the drift record
  // unchanged under "error".
  for (const auto& c : cases) EXPECT_EQ(error_to_json(c.error).dump(), c.json);
}

TEST(StoreErrors, ThrownValuesBecomeTransferableErrors) {
  // Returns the dumped record of whatever the thrower throws, or "nothing thrown" so that a
  // missing throw shows in the failure.
  const auto caught = [](auto&& thrower) {
    try {
      thrower();
    } catch (...) {
      return transferable_error(std::current_exception()).dump();
    }
    return std::string("nothing thrown");
  };
  EXPECT_EQ(caught([] { throw std::runtime_error("disk full"); }),
            R"({"error":{"message":"disk full"},"type":"TransferableError"})");
  // The outer runtime_error carries the caught invalid_argument as its nested exception, which
  // becomes "cause".
  EXPECT_EQ(caught([] {
              try {
                throw std::invalid_argument("bad page");
              } catch (...) {
                std::throw_with_nested(std::runtime_error("open failed"));
              }
            }),
            R"({"error":{"cause":{"message":"bad page"},"message":"open failed"},"type":"TransferableError"})");
  EXPECT_EQ(caught([] { throw std::string("plain text"); }), R"({"error":"plain text","type":"TransferableError"})");
  // A thrown int hits the int clause and stays a number.
  EXPECT_EQ(caught([] { throw 42; }), R"({"error":42,"type":"TransferableError"})");
  // A local type matches no clause but the catch-all.
  struct Opaque {};
  EXPECT_EQ(caught([] { throw Opaque{}; }), R"({"error":"[Unserializable Object]","type":"TransferableError"})");
}

}  // namespace
}  // namespace jb::store
