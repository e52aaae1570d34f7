/*
 * Tests the 16-byte binary form of Timestamp. Millis fill the first six bytes and the counter the
 * next two, both big-endian, followed by the eight node bytes, so byte order follows field order.
 * The tests cover a reference encoding and round trip, agreement of Timestamp and byte comparisons
 * on random pairs, refusal of wrong lengths and out-of-range millis, NodeId text parsing, and the
 * ISO text of a timestamp.
 */
#include "native/store/engine/timestamp.h"

#include <random>

#include <gtest/gtest.h>

namespace jb::store {
namespace {

// Builds a Timestamp from node text; the text must parse.
Timestamp make(std::int64_t millis, std::uint16_t counter, std::string_view node) {
  return Timestamp{millis, counter, NodeId::parse(node).value()};
}

TEST(Timestamp, BinaryFormOfTheReferenceTimestamp) {
  const Timestamp timestamp = make(1, 2, "0123456789abcdef");
  const TimestampBytes expected = {0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x02,
                                   0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};
  EXPECT_EQ(timestamp_to_bytes(timestamp), expected);
  EXPECT_EQ(timestamp_from_bytes(expected), timestamp);
  EXPECT_EQ(timestamp.node_id.text(), "0123456789abcdef");

  // After every timestamp of the same millisecond with a smaller counter,
  // whatever their nodes; before a greater counter or a later millisecond.
  for (const Timestamp& before : {make(1, 1, "ffffffffffffffff"), make(1, 0, "ffffffffffffffff"),
                                  make(0, 65535, "ffffffffffffffff"), make(1, 2, "0123456789abcdee")}) {
    EXPECT_LT(timestamp_to_bytes(before), expected) << before.node_id.text();
  }
  for (const Timestamp& after : {make(1, 3, "0000000000000000"), make(2, 0, "0000000000000000")}) {
    EXPECT_GT(timestamp_to_bytes(after), expected);
  }
}

TEST(Timestamp, ByteOrderIsFieldOrder) {
  std::mt19937_64 random(3);
  const auto pick = [&] {
    // Narrow ranges so equal millis and counters are common.
    std::array<std::uint8_t, 8> node{};
    node[random() % 8] = static_cast<std::uint8_t>(random() % 3);
    const bool large = random() % 2 == 0;
    // Millis lie either near 0 or within 2 of kMaxTimestampMillis, and counters near 0 or 65535.
    // Comparisons therefore cross the extremes of both fields and often tie on them, leaving the
    // node to decide.
    return Timestamp{large ? kMaxTimestampMillis - static_cast<std::int64_t>(random() % 3)
                           : static_cast<std::int64_t>(random() % 300),
                     static_cast<std::uint16_t>(random() % 2 == 0 ? random() % 3 : 65535 - random() % 3), NodeId(node)};
  };
  for (int i = 0; i < 5000; ++i) {
    const Timestamp a = pick();
    const Timestamp b = pick();
    // Timestamp's own ordering must agree with byte order on every pair, and each encoding must
    // decode back to the same value.
    ASSERT_EQ(a <=> b, timestamp_to_bytes(a) <=> timestamp_to_bytes(b));
    ASSERT_EQ(timestamp_from_bytes(timestamp_to_bytes(a)), a);
  }
}

TEST(Timestamp, DecodingRefusesWrongLengthAndTimeOutOfRange) {
  TimestampBytes bytes{};
  // 15 and 17 bytes are both refused: the length must be exactly 16.
  EXPECT_FALSE(timestamp_from_bytes(ByteView(bytes).first(15)).has_value());
  const Bytes seventeen(17, 0);
  EXPECT_FALSE(timestamp_from_bytes(seventeen).has_value());
  for (int i = 0; i < 6; ++i) bytes[i] = 0xff;  // 2^48 - 1
  EXPECT_FALSE(timestamp_from_bytes(bytes).has_value());
  bytes[5] = 0xfe;  // 2^48 - 2, the largest time
  EXPECT_EQ(timestamp_from_bytes(bytes)->millis, kMaxTimestampMillis);
}

TEST(Timestamp, NodeIdsAreSixteenLowerCaseHexDigits) {
  // Upper case, 15 or 17 digits, a non-hex letter and empty text are all refused.
  for (const char* text : {"0123456789ABCDEF", "0123456789abcde", "0123456789abcdef0", "0123456789abcdeg", ""}) {
    EXPECT_FALSE(NodeId::parse(text).has_value()) << text;
  }
  const NodeId node = NodeId::random();
  // A random id must survive the round trip to text and back.
  EXPECT_EQ(NodeId::parse(node.text()), node);
}

TEST(Timestamp, TimeTextIsTheDateIsoOfItsMillis) {
  EXPECT_EQ(timestamp_date_iso(make(1'700'000'000'000, 9, "0000000000000001"))->text(), "2023-11-14T22:13:20.000Z");
  // Timestamps reach beyond the year 9999, which DateIso cannot write.
  const auto beyond = timestamp_date_iso(make(kMaxTimestampMillis, 0, "0000000000000001"));
  ASSERT_FALSE(beyond.has_value());
  // The failure is an InvariantError carrying exactly this message.
  EXPECT_EQ(beyond.error(), StoreError(InvariantError{"System clock returned invalid ISO date"}));
}

}  // namespace
}  // namespace jb::store
