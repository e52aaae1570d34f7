/*
 * Tests the wire primitives and the encoders built on them: varints, bounded byte strings and
 * texts, timestamp lists with their incremental size counter, and whole protocol messages. Most
 * tests encode, compare exact hex or sizes, decode again and require the reader to end on the last
 * byte. The refusal tests feed hand-built malformed bytes and require a failure, or a named error
 * where the message text is checked. owner() and header() build fixed headers so that expected hex
 * can be written out.
 */
#include "native/store/sync/wire.h"

#include <gtest/gtest.h>

#include <random>

#include "native/store/sync/protocol_message.h"
#include "native/store/sync/sync_test_util.h"
#include "native/store/sync/timestamp_list.h"

namespace jb::sync {
namespace {

using testing::hex;
using testing::ts;

TEST(Varint, EncodesLittleEndianBase128) {
  const struct {
    std::uint64_t value;
    const char* bytes;
  } cases[] = {{0, "00"}, {1, "01"}, {127, "7f"}, {128, "8001"}, {300, "ac02"}, {16384, "808001"},
               {kMaxSafeInteger, "ffffffffffffff0f"}};
  // Each case also checks varint_size against the written size, so the size helper and the writer
  // cannot drift apart; 16384 = 2^14 is the first value that needs 3 bytes.
  for (const auto& c : cases) {
    WireWriter out;
    out.varint(c.value);
    EXPECT_EQ(hex(out.bytes()), c.bytes) << c.value;
    EXPECT_EQ(varint_size(c.value), out.size());
    WireReader in(out.bytes());
    EXPECT_EQ(in.varint().value(), c.value);
    EXPECT_TRUE(in.at_end());
  }
}

TEST(Varint, ReaderStopsAfterEightBytesAndRefusesUnsafeValues) {
  // Eight bytes all saying "more": the reader stops and the ninth byte is
  // the next field.
  const Bytes eight_with_more = {0x81, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x05};
  WireReader in(eight_with_more);
  // 0x81 gives the value 1 and the seven 0x80 bytes add only zero bits; the ninth byte is left for
  // the next read.
  EXPECT_EQ(in.varint().value(), 1u);
  EXPECT_EQ(in.byte().value(), 0x05);

  // 2^53 needs the eighth byte's bit 4: not a safe integer.
  const Bytes unsafe = {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x10};
  // The eighth byte sits at shift 49, so its 0x10 bit is 2^53, one above kMaxSafeInteger.
  EXPECT_FALSE(WireReader(unsafe).varint().has_value());
  const Bytes truncated = {0x80, 0x80};
  // Both a cut-off continuation and empty input must fail.
  EXPECT_FALSE(WireReader(truncated).varint().has_value());
  EXPECT_FALSE(WireReader(Bytes{}).varint().has_value());
}

TEST(Wire, ByteStringsAndTextsAreBounded) {
  WireWriter out;
  out.text("h\xc3\xa9");
  out.byte_string(Bytes{1, 2, 3});
  WireReader in(out.bytes());
  EXPECT_EQ(in.text().value(), "h\xc3\xa9");
  EXPECT_EQ(in.byte_string().value().size(), 3u);
  EXPECT_TRUE(in.at_end());

  // The length prefix claims 5 bytes where only 2 follow.
  const Bytes too_long = {0x05, 'a', 'b'};
  EXPECT_FALSE(WireReader(too_long).text().has_value());
  // In order: a truncated 2-byte sequence, an overlong zero, a surrogate, a code point above
  // U+10FFFF and a byte that starts no UTF-8 sequence. WireWriter::text does not validate, so
  // these reach the reader intact.
  for (const char* bad : {"\xc3", "\xc0\x80", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xff"}) {
    WireWriter w;
    w.text(bad);
    EXPECT_FALSE(WireReader(w.bytes()).text().has_value()) << hex(as_bytes(bad));
  }
}

TEST(TimestampList, RoundTripsWithExactIncrementalSize) {
  std::mt19937_64 random(3);
  for (int round = 0; round < 200; ++round) {
    std::vector<store::TimestampBytes> list;
    std::int64_t millis = static_cast<std::int64_t>(random() % 1'000'000'000'000);
    TimestampListSize size;
    // Millis stays the same on about one step in three and counters are mostly 0, so runs of equal
    // fields appear in the list.
    for (std::size_t i = random() % 60; i > 0; --i) {
      millis += static_cast<std::int64_t>(random() % 3 == 0 ? 0 : random() % 100'000);
      const auto t = ts(millis, static_cast<std::uint16_t>(random() % 3 == 0 ? random() : 0),
                        static_cast<std::uint8_t>(random() % 2));
      // When millis repeats, the other random fields can make t sort below the previous entry;
      // such entries are dropped so the list stays in order.
      if (!list.empty() && t < list.back()) continue;
      // size_with must predict exactly what add would give, without changing size; the lambda
      // works on a copy so the tracked size is not touched.
      EXPECT_EQ(size.size_with(t), [&] {
        TimestampListSize copy = size;
        copy.add(t);
        return copy.size();
      }());
      size.add(t);
      list.push_back(t);
    }
    WireWriter out;
    write_timestamp_list(out, list);
    // The written length must match the size tracked entry by entry.
    EXPECT_EQ(out.size(), size.size());
    WireReader in(out.bytes());
    EXPECT_EQ(read_timestamp_list(in).value(), list);
    EXPECT_TRUE(in.at_end());
  }
}

TEST(TimestampList, UpperBoundsCountTheInfiniteOne) {
  const std::vector<store::TimestampBytes> bounds = {ts(5), ts(9, 2)};
  WireWriter out;
  write_timestamp_list(out, bounds, 1);
  // The count is the 2 finite bounds plus the 1 infinite one, which is counted but written as no
  // data.
  EXPECT_EQ(out.bytes()[0], 3);
  TimestampListSize size(1);
  for (const auto& t : bounds) size.add(t);
  EXPECT_EQ(size.size(), out.size());
  WireReader in(out.bytes());
  EXPECT_EQ(read_timestamp_list(in, 1).value(), bounds);

  // Only the infinite bound: n = 1 and no data at all.
  WireWriter only;
  write_timestamp_list(only, {}, 1);
  EXPECT_EQ(hex(only.bytes()), "01");
}

TEST(TimestampList, RefusesMalformedLists) {
  const auto list_bytes = [](std::initializer_list<std::uint8_t> bytes) { return Bytes(bytes); };
  // Each with_node case appends an 8-byte node of 0xab and then a final run byte, so the bytes
  // given before it are the part each case breaks.
  const Bytes node(8, 0xab);
  const auto with_node = [&](Bytes head, std::uint8_t run) {
    head.insert(head.end(), node.begin(), node.end());
    head.push_back(run);
    return head;
  };
  const struct {
    const char* name;
    Bytes bytes;
  } cases[] = {
      {"count beyond the input", list_bytes({0x7f, 0x01})},
      {"millis beyond 2^48 - 2", with_node({0x01, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x3f, 0x00, 0x01}, 1)},
      {"counter above 65535", with_node({0x01, 0x05, 0x80, 0x80, 0x04, 0x01}, 1)},
      {"counter run past n", with_node({0x01, 0x05, 0x00, 0x02}, 1)},
      {"empty counter run", with_node({0x01, 0x05, 0x00, 0x00, 0x00, 0x01}, 1)},
      {"node run past n", with_node({0x01, 0x05, 0x00, 0x01}, 2)},
      {"missing node", list_bytes({0x01, 0x05, 0x00, 0x01, 0xab})},
  };
  for (const auto& c : cases) {
    WireReader in(c.bytes);
    EXPECT_FALSE(read_timestamp_list(in).has_value()) << c.name;
  }
  // 2^48 - 2 itself is in range.
  const Bytes edge = with_node({0x01, 0xfe, 0xff, 0xff, 0xff, 0xff, 0xff, 0x3f, 0x00, 0x01}, 1);
  WireReader in(edge);
  EXPECT_TRUE(read_timestamp_list(in).has_value());
}

store::OwnerId owner() {
  store::IdBytes bytes;
  // Fixed bytes 0xa0, 0xa1, ... make the owner's hex predictable in expected frames.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(0xa0 + i);
  return store::OwnerId(bytes);
}

ProtocolHeader header(MessageType type, std::optional<WriteKey> key = std::nullopt,
                      SubscriptionFlag flag = SubscriptionFlag::kNone, ErrorCode code = ErrorCode::kNoError) {
  // The defaults give no write key, no subscription flag and no error, so each case overrides only
  // what it tests.
  ProtocolHeader h;
  h.owner_id = owner();
  h.type = type;
  h.write_key = key;
  h.subscription = flag;
  h.error = code;
  return h;
}

// An empty std::nullopt bound is the infinite upper bound, as the encoder tests below rely on.
Range range_to(store::UpperBound bound) {
  Range range;
  range.upper_bound = bound;
  return range;
}

TEST(ProtocolMessage, UnsubscribeRequestIsExactly21Bytes) {
  ProtocolMessage message;
  message.header = header(MessageType::kRequest, std::nullopt, SubscriptionFlag::kUnsubscribe);
  const Bytes frame = encode_message(message);
  // The expected frame spells out every byte after the owner, so any header field added or
  // reordered shows up here.
  EXPECT_EQ(hex(frame), "01" + hex(owner().bytes()) + "00" "00" "02" "00");
  // 21 bytes are the version byte, the 16 owner bytes and four more one-byte fields.
  EXPECT_EQ(frame.size(), 21u);
  EXPECT_EQ(decode_message(frame).value(), message);
}

TEST(ProtocolMessage, HeadersOfEveryType) {
  WriteKey key;
  key.fill(0x77);
  const struct {
    ProtocolHeader header;
    std::string tail;  // after version and owner
  } cases[] = {
      {header(MessageType::kRequest, key), "0001" + std::string(32, '7') + "00"},
      {header(MessageType::kRequest, std::nullopt, SubscriptionFlag::kSubscribe), "000001"},
      {header(MessageType::kResponse, std::nullopt, SubscriptionFlag::kNone, ErrorCode::kQuotaError), "0103"},
      {header(MessageType::kBroadcast), "02"},
  };
  for (const auto& c : cases) {
    WireWriter out;
    write_header(out, c.header);
    EXPECT_EQ(hex(out.bytes()), "01" + hex(owner().bytes()) + c.tail);
    // header_size must agree with write_header for each header shape, including the 32-byte write
    // key.
    EXPECT_EQ(header_size(c.header), out.size());
    ProtocolMessage message{c.header, {}, {}};
    EXPECT_EQ(decode_message(encode_message(message)).value(), message);
  }
}

ProtocolMessage random_message(std::mt19937_64& random) {
  ProtocolMessage message;
  message.header.owner_id = store::Id::random();
  message.header.type = static_cast<MessageType>(random() % 3);
  // Only requests get a write key and subscription flag, and only responses get an error code,
  // matching the header tails in HeadersOfEveryType.
  if (message.header.type == MessageType::kRequest) {
    if (random() % 2 == 0) {
      WriteKey key;
      for (auto& b : key) b = static_cast<std::uint8_t>(random());
      message.header.write_key = key;
    }
    message.header.subscription = static_cast<SubscriptionFlag>(random() % 3);
  } else if (message.header.type == MessageType::kResponse) {
    message.header.error = static_cast<ErrorCode>(random() % 5);
  }
  std::int64_t millis = static_cast<std::int64_t>(random() % 1'000'000'000);
  for (std::size_t i = random() % 8; i > 0; --i) {
    millis += static_cast<std::int64_t>(random() % 1000);
    Bytes change(random() % 50);
    for (auto& b : change) b = static_cast<std::uint8_t>(random());
    // Millis never decreases and the sort below orders equal-millis entries by counter, so the
    // messages are in timestamp order.
    message.messages.push_back({ts(millis, static_cast<std::uint16_t>(random() % 2)), change});
  }
  std::sort(message.messages.begin(), message.messages.end(),
            [](const auto& a, const auto& b) { return a.timestamp < b.timestamp; });
  // Broadcasts get no ranges, because encode_message throws for a broadcast that has ranges.
  if (message.header.type != MessageType::kBroadcast) {
    for (std::size_t i = random() % 6; i > 0; --i) {
      Range range;
      millis += 1 + static_cast<std::int64_t>(random() % 1000);
      // The last range (i == 1) gets the infinite bound and all others get finite ones, the only
      // layout the encoder accepts; millis grows by at least 1 each time, so the finite bounds
      // strictly increase.
      range.upper_bound = i == 1 ? store::UpperBound() : store::UpperBound(ts(millis));
      range.type = static_cast<RangeType>(random() % 3);
      if (range.type == RangeType::kFingerprint) {
        for (auto& b : range.fingerprint) b = static_cast<std::uint8_t>(random());
      }
      if (range.type == RangeType::kTimestamps) {
        // A range's timestamps sit at millis - 1, below that range's bound, and are sorted by
        // counter.
        for (std::size_t k = random() % 5; k > 0; --k) range.timestamps.push_back(ts(millis - 1, static_cast<std::uint16_t>(k)));
        std::sort(range.timestamps.begin(), range.timestamps.end());
      }
      message.ranges.push_back(range);
    }
  }
  return message;
}

TEST(ProtocolMessage, RandomMessagesRoundTripAndEveryPrefixFailsCleanly) {
  std::mt19937_64 random(17);
  for (int round = 0; round < 300; ++round) {
    const ProtocolMessage message = random_message(random);
    const Bytes frame = encode_message(message);
    ASSERT_EQ(decode_message(frame).value(), message);
    // Every proper prefix is either invalid or, when cut exactly after the
    // messages part, the same message without its ranges.
    for (std::size_t cut = 0; cut < frame.size(); ++cut) {
      const Bytes prefix(frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(cut));
      const auto decoded = decode_message(prefix);
      if (decoded) {
        EXPECT_TRUE(decoded->ranges.empty());
        EXPECT_EQ(decoded->messages, message.messages);
      }
    }
  }
}

TEST(ProtocolMessage, ReportsUnknownCodesByName) {
  const Bytes head = [] {
    WireWriter out;
    out.varint(1);
    // The frame head is the version varint 1 followed by the owner bytes; each case appends its
    // own tail.
    out.raw(owner().bytes());
    return out.take();
  }();
  const auto frame = [&](std::initializer_list<std::uint8_t> tail) {
    Bytes bytes = head;
    bytes.insert(bytes.end(), tail);
    return bytes;
  };
  // Type 1 is a response (see HeadersOfEveryType), so 7 is read as its error code, and the error
  // must name it.
  EXPECT_EQ(decode_message(frame({1, 7, 0})).error(), "Invalid ProtocolErrorCode: 7");
  // A Response with no messages and one range of type 3.
  EXPECT_EQ(decode_message(frame({1, 0, 0, 1, 3})).error(), "Invalid RangeType: 3");
  EXPECT_TRUE(decode_message(frame({1, 0, 0, 1, 0})).has_value());  // one Skip range
  EXPECT_FALSE(decode_message(frame({1, 0, 0, 1, 0, 9})).has_value());  // trailing byte
  // Type 3 is past the three message types.
  EXPECT_FALSE(decode_message(frame({3})).has_value());
  EXPECT_FALSE(decode_message(frame({0, 2, 0, 0})).has_value());  // write key flag 2
  EXPECT_FALSE(decode_message(frame({0, 0, 3, 0})).has_value());  // subscription flag 3
}

TEST(ProtocolMessage, EncoderRefusesBrokenRanges) {
  ProtocolMessage broadcast{header(MessageType::kBroadcast), {}, {range_to(std::nullopt)}};
  // The encoder's rules: a broadcast carries no ranges, the last range must be infinite and no
  // earlier one may be. Breaking any of them throws std::logic_error instead of returning an
  // error.
  EXPECT_THROW(encode_message(broadcast), std::logic_error);
  ProtocolMessage finite_last{header(MessageType::kResponse), {}, {range_to(ts(5))}};
  EXPECT_THROW(encode_message(finite_last), std::logic_error);
  ProtocolMessage infinite_first{header(MessageType::kResponse), {}, {range_to(std::nullopt), range_to(std::nullopt)}};
  EXPECT_THROW(encode_message(infinite_first), std::logic_error);
}

}  // namespace
}  // namespace jb::sync
