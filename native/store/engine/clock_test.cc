/*
 * Tests the clock steps with fixed node ids and a fixed wall-clock time, so each expected
 * timestamp can be written out exactly. Table-driven cases push send_step and receive_step to the
 * drift limit, the counter limit and the ends of the millis range. The Clock tests check counting
 * within one millisecond, that a refused step leaves the clock unchanged, and that new clocks get
 * distinct nodes.
 */
#include "native/store/engine/clock.h"

#include <gtest/gtest.h>

namespace jb::store {
namespace {

const NodeId kLocal = NodeId::parse("000000000000000a").value();
const NodeId kRemote = NodeId::parse("000000000000000b").value();
constexpr std::int64_t kNow = 1'700'000'000'000;
constexpr std::int64_t kMinute = 60'000;

TEST(Clock, ChangesInOneMillisecondCountUpAndALaterOneStartsAgain) {
  std::int64_t now = kNow;
  // The lambda captures now by reference, so assigning to now later moves the wall clock the Clock
  // sees.
  Clock clock(Timestamp{kNow - 5, 7, kLocal}, [&] { return now; });
  // The clock starts 5 ms behind the wall clock, so the first send takes kNow with counter 0, not
  // 8. The next two sends stay in that millisecond and count 1 and 2.
  for (std::uint16_t expected : {0, 1, 2}) {
    const auto stamped = clock.send();
    ASSERT_TRUE(stamped.has_value());
    EXPECT_EQ(*stamped, (Timestamp{kNow, expected, kLocal}));
  }
  now = kNow + 1;
  EXPECT_EQ(clock.send().value(), (Timestamp{kNow + 1, 0, kLocal}));
  EXPECT_EQ(clock.current(), (Timestamp{kNow + 1, 0, kLocal}));
}

// With the five-minute default limit, a clock exactly 5 * kMinute ahead still advances (counter 3
// to 4), and one millisecond more fails. Counter 65534 still increments, but 65535 overflows.
TEST(Clock, SendStepCases) {
  const struct {
    const char* name;
    Timestamp clock;
    std::int64_t now;
    tl::expected<Timestamp, StoreError> expected;
  } cases[] = {
      {"wall clock ahead", {kNow - 1, 3, kLocal}, kNow, Timestamp{kNow, 0, kLocal}},
      {"clock ahead within drift keeps its time", {kNow + 5 * kMinute, 3, kLocal}, kNow,
       Timestamp{kNow + 5 * kMinute, 4, kLocal}},
      {"clock ahead beyond drift", {kNow + 5 * kMinute + 1, 3, kLocal}, kNow,
       tl::unexpected(StoreError(TimestampDriftError{kNow, kNow + 5 * kMinute + 1}))},
      {"last counter of a millisecond", {kNow, 65'534, kLocal}, kNow, Timestamp{kNow, 65'535, kLocal}},
      {"counter overflow", {kNow, 65'535, kLocal}, kNow,
       tl::unexpected(StoreError(TimestampCounterOverflowError{}))},
      {"wall clock before the epoch", {0, 0, kLocal}, -1, tl::unexpected(StoreError(TimestampTimeOutOfRangeError{}))},
      {"wall clock beyond the range", {0, 0, kLocal}, kMaxTimestampMillis + 1,
       tl::unexpected(StoreError(TimestampTimeOutOfRangeError{}))},
      {"wall clock at the end of the range", {0, 0, kLocal}, kMaxTimestampMillis,
       Timestamp{kMaxTimestampMillis, 0, kLocal}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(send_step(c.clock, c.now, kDefaultMaxDrift), c.expected) << c.name;
  }
}

// Every case uses kNow as the wall clock. Local kNow+10 with counter 4 and remote kNow+10 with
// counter 9 share the greatest time, so the counter is max(4, 9) + 1 = 10, and the node stays
// kLocal.
TEST(Clock, ReceiveStepCases) {
  const struct {
    const char* name;
    Timestamp clock;
    Timestamp remote;
    tl::expected<Timestamp, StoreError> expected;
  } cases[] = {
      {"wall clock greatest", {kNow - 2, 4, kLocal}, {kNow - 1, 9, kRemote}, Timestamp{kNow, 0, kLocal}},
      {"local and remote share the greatest time", {kNow + 10, 4, kLocal}, {kNow + 10, 9, kRemote},
       Timestamp{kNow + 10, 10, kLocal}},
      {"local time greatest", {kNow + 10, 4, kLocal}, {kNow + 5, 9, kRemote}, Timestamp{kNow + 10, 5, kLocal}},
      {"remote four minutes ahead pulls the clock", {kNow, 4, kLocal}, {kNow + 4 * kMinute, 9, kRemote},
       Timestamp{kNow + 4 * kMinute, 10, kLocal}},
      {"remote six minutes ahead", {kNow, 4, kLocal}, {kNow + 6 * kMinute, 9, kRemote},
       tl::unexpected(StoreError(TimestampDriftError{kNow, kNow + 6 * kMinute}))},
      {"counter overflow", {kNow, 65'535, kLocal}, {kNow, 3, kRemote},
       tl::unexpected(StoreError(TimestampCounterOverflowError{}))},
      {"remote time out of range", {kNow, 0, kLocal}, {-1, 0, kRemote},
       tl::unexpected(StoreError(TimestampTimeOutOfRangeError{}))},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(receive_step(c.clock, c.remote, kNow, kDefaultMaxDrift), c.expected) << c.name;
  }
}

TEST(Clock, AFailedStepLeavesTheClockAsItWas) {
  // With a limit of 1000 ms, a remote 1001 ms ahead is refused and one exactly 1000 ms ahead is
  // accepted.
  Clock clock(Timestamp{kNow, 2, kLocal}, [] { return kNow; }, 1000);
  const auto refused = clock.receive(Timestamp{kNow + 1001, 0, kRemote});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), StoreError(TimestampDriftError{kNow, kNow + 1001}));
  EXPECT_EQ(clock.current(), (Timestamp{kNow, 2, kLocal}));

  ASSERT_TRUE(clock.receive(Timestamp{kNow + 1000, 0, kRemote}).has_value());
  // The remote time is greatest, so the counter becomes the remote counter 0 + 1 = 1, and the node
  // stays local.
  EXPECT_EQ(clock.current(), (Timestamp{kNow + 1000, 1, kLocal}));
  // The wall clock still reads kNow, behind the clock, so send keeps kNow+1000 and counts up to 2.
  EXPECT_EQ(clock.send().value(), (Timestamp{kNow + 1000, 2, kLocal}));
}

TEST(Clock, NewClockStartsAtZeroWithARandomNode) {
  const Timestamp a = new_clock();
  const Timestamp b = new_clock();
  EXPECT_EQ(a.millis, 0);
  EXPECT_EQ(a.counter, 0);
  // Two fresh clocks share their time and counter and differ only in their node.
  EXPECT_NE(a.node_id, b.node_id);
}

}  // namespace
}  // namespace jb::store
