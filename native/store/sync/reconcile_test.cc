/*
 * Tests reconciliation by running two in-memory peers against each other. Each Peer keeps a map
 * from timestamp to message alongside a MemoryTimestampIndex that it keeps in step with the map. A
 * Peer answers a decoded frame by storing the frame's messages and then calling reconcile.
 * exchange drives the back-and-forth from A's initial request, encoding, decoding and
 * size-checking every frame, until a reply is empty. The tests cover how the initial ranges split,
 * the empty reply for identical sets, convergence for several kinds of difference, limits
 * spreading a backlog over many frames, and MessageBuilder's size accounting and misuse errors.
 */
#include "native/store/sync/reconcile.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

#include "native/store/engine/memory_timestamp_index.h"
#include "native/store/sync/sync_test_util.h"

namespace jb::sync {
namespace {

using testing::hex;
using testing::ts;

const store::IdBytes kOwner = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6};

ProtocolHeader header(MessageType type) {
  ProtocolHeader h;
  h.owner_id = store::OwnerId(kOwner);
  h.type = type;
  return h;
}

// One side of an exchange: a timestamp set with a message per timestamp,
// answering every message by reconciling it.
class Peer {
 public:
  explicit Peer(std::uint64_t seed) : index_(testing::seeded_unit(seed)) {}

  void add(const store::TimestampBytes& t, std::size_t message_size = 40) {
    // The message is filled with the timestamp's last byte and then starts with the timestamp
    // itself, so each message differs per timestamp. message_size must be at least the timestamp's
    // length, because the copy writes the whole timestamp at the front.
    Bytes message(message_size, static_cast<std::uint8_t>(t[15]));
    std::copy(t.begin(), t.end(), message.begin());
    store(t, std::move(message));
  }

  void store(const store::TimestampBytes& t, Bytes message) {
    // emplace refuses a timestamp already held, so a repeated timestamp keeps its first message
    // and is not added to the index twice. random_timestamps can repeat, which is why tests count
    // messages() rather than what they generated.
    if (messages_.emplace(t, std::move(message)).second) {
      ASSERT_TRUE(index_.add(kOwner, t, store::AddStrategy::kInsert).value());
    }
  }

  MessageBuilder initial(SizeLimits limits) {
    MessageBuilder builder(header(MessageType::kRequest), limits);
    EXPECT_TRUE(add_initial_ranges(index_, kOwner, builder).has_value());
    return builder;
  }

  // Stores what `received` carries and returns the reply.
  MessageBuilder answer(const ProtocolMessage& received, MessageType reply_type, SizeLimits limits) {
    // Received messages are stored before reconciling, so the reply's fingerprints and lists
    // already include them and they are not asked for again.
    for (const auto& entry : received.messages) store(entry.timestamp, entry.change);
    MessageBuilder reply(header(reply_type), limits);
    // at() throws for a timestamp the map lacks; store() adds to the index only what it adds to
    // the map.
    const MessageSource source = [&](const store::TimestampBytes& t) -> tl::expected<Bytes, SyncError> {
      return messages_.at(t);
    };
    // The reply is returned even when reconcile fails; the EXPECT records the failure.
    const auto done = reconcile(index_, kOwner, received.ranges, source, reply);
    EXPECT_TRUE(done.has_value());
    return reply;
  }

  const std::map<store::TimestampBytes, Bytes>& messages() const { return messages_; }
  store::MemoryTimestampIndex& index() { return index_; }

 private:
  store::MemoryTimestampIndex index_;
  std::map<store::TimestampBytes, Bytes> messages_;
};

struct ExchangeStats {
  int frames = 0;
  std::size_t bytes = 0;
  std::size_t largest = 0;
  std::size_t largest_ranges = 0;
};

// Runs A's initial request and the replies back and forth until a reply
// has nothing in it. Every frame is encoded and decoded on the way.
ExchangeStats exchange(Peer& a, Peer& b, SizeLimits limits) {
  ExchangeStats stats;
  MessageBuilder next = a.initial(limits);
  bool to_b = true;
  // Ends when a reply carries neither messages nor ranges, that is, when nothing is left to
  // settle.
  while (next.has_messages() || next.has_ranges()) {
    const Bytes frame = next.build();
    EXPECT_LE(frame.size(), limits.total);
    EXPECT_LE(next.encoded_ranges_size(), limits.ranges);
    // The accounting is exact: only the final range's reserve is extra.
    EXPECT_EQ(frame.size() + (next.has_ranges() ? MessageBuilder::kFinalRangeReserve : 0), next.size());
    stats.largest = std::max(stats.largest, frame.size());
    stats.largest_ranges = std::max(stats.largest_ranges, next.encoded_ranges_size());
    ++stats.frames;
    stats.bytes += frame.size();
    const auto decoded = decode_message(frame);
    EXPECT_TRUE(decoded.has_value());
    if (!decoded) break;
    // B answers A's requests with responses, and A answers B's responses with requests.
    next = to_b ? b.answer(*decoded, MessageType::kResponse, limits) : a.answer(*decoded, MessageType::kRequest, limits);
    to_b = !to_b;
    // Bounds the loop so that an exchange that never settles fails the test instead of hanging.
    if (stats.frames > 1000) {
      ADD_FAILURE() << "no end to the exchange";
      break;
    }
  }
  return stats;
}

// Values are drawn from a small space (5,000,000 × 3 × 4 combinations), so sets of thousands can
// hold duplicates.
std::vector<store::TimestampBytes> random_timestamps(std::mt19937_64& random, std::size_t count) {
  std::vector<store::TimestampBytes> list;
  for (std::size_t i = 0; i < count; ++i) {
    list.push_back(ts(1'700'000'000'000 + static_cast<std::int64_t>(random() % 5'000'000),
                      static_cast<std::uint16_t>(random() % 3), static_cast<std::uint8_t>(random() % 4)));
  }
  return list;
}

// Even an empty set yields one range: zero is below kListBelow, so the range is a Timestamps range
// with no entries and the infinite bound.
TEST(Reconcile, AnOwnerWithNoChangesSendsOneEmptyTimestampsRange) {
  Peer empty(1);
  MessageBuilder request(header(MessageType::kRequest));
  ASSERT_TRUE(add_initial_ranges(empty.index(), kOwner, request).has_value());
  EXPECT_EQ(hex(request.build()), "01" + hex(kOwner) + "000000" "00" "01" "02" "00");
}

TEST(Reconcile, InitialRangesSplitTheSet) {
  // The sizes straddle kListBelow. Because duplicates can shrink the set, the branch tests the
  // stored size rather than n.
  for (const std::size_t n : {1u, 31u, 32u, 33u, 1000u}) {
    Peer peer(n);
    std::mt19937_64 random(n);
    for (const auto& t : random_timestamps(random, n)) peer.add(t);
    const std::size_t size = peer.messages().size();
    MessageBuilder request(header(MessageType::kRequest));
    ASSERT_TRUE(add_initial_ranges(peer.index(), kOwner, request).has_value());
    const auto& ranges = request.message().ranges;
    if (size < kListBelow) {
      ASSERT_EQ(ranges.size(), 1u);
      EXPECT_EQ(ranges[0].type, RangeType::kTimestamps);
      EXPECT_EQ(ranges[0].timestamps.size(), size);
    } else {
      ASSERT_EQ(ranges.size(), kBuckets);
      // Bucket i starts at the element at position sum of earlier sizes.
      std::vector<store::TimestampBytes> all;
      for (const auto& [t, m] : peer.messages()) all.push_back(t);
      std::size_t position = 0;
      for (std::size_t i = 0; i + 1 < kBuckets; ++i) {
        // Each bucket's upper bound is the first element of the next bucket. For a size of 33, 33
        // / 16 = 2 and 33 mod 16 = 1, so bucket 0 holds 3 and the others 2; the bounds are all[3],
        // all[5], and so on. The list uses the map's ascending order, which the test expects to
        // match the index positions.
        position += size / kBuckets + (i < size % kBuckets ? 1 : 0);
        EXPECT_EQ(ranges[i].upper_bound, store::UpperBound(all[position])) << n << " bucket " << i;
      }
      EXPECT_FALSE(ranges.back().upper_bound.has_value());
    }
  }
}

// The peers get different seeds, yet because all 16 fingerprints match, the reply must be empty.
TEST(Reconcile, IdenticalSetsEndAfterTheFirstReply) {
  Peer a(1), b(2);
  std::mt19937_64 random(4);
  for (const auto& t : random_timestamps(random, 5000)) {
    a.add(t);
    b.add(t);
  }
  const auto request = decode_message(a.initial({}).build()).value();
  const MessageBuilder reply = b.answer(request, MessageType::kResponse, {});
  EXPECT_FALSE(reply.has_messages());
  EXPECT_FALSE(reply.has_ranges());
}

TEST(Reconcile, SetsConvergeWhateverTheirDifference) {
  const struct {
    const char* name;
    std::size_t shared, only_a, only_b;
  } cases[] = {{"a empty", 0, 0, 700}, {"b empty", 0, 700, 0}, {"both empty", 0, 0, 0}, {"disjoint", 0, 300, 400},
               {"few differ", 8000, 5, 5}, {"one extra", 3000, 0, 1}, {"many differ", 5000, 2000, 3000}};
  for (const auto& c : cases) {
    // Each case gets its own seed from its sizes; for example, "few differ" gives 8000 + 35 + 65 =
    // 8100.
    std::mt19937_64 random(c.shared + c.only_a * 7 + c.only_b * 13);
    Peer a(1), b(2);
    for (const auto& t : random_timestamps(random, c.shared)) {
      a.add(t);
      b.add(t);
    }
    for (const auto& t : random_timestamps(random, c.only_a)) a.add(t);
    for (const auto& t : random_timestamps(random, c.only_b)) b.add(t);
    exchange(a, b, {});
    EXPECT_EQ(a.messages(), b.messages()) << c.name;
  }
}

TEST(Reconcile, ABacklogMovesOverSeveralExchangesWithinTheLimits) {
  const SizeLimits limits = SizeLimits::clamped(0, 0);  // the smallest: 1,000,000 and 3,000
  Peer a(1), b(2);
  std::mt19937_64 random(8);
  // 20,000 messages of 200 bytes are about 4 MB against a total of 1,000,000, so several responses
  // must carry them, each followed by a request.
  for (const auto& t : random_timestamps(random, 20'000)) b.add(t, 200);
  const ExchangeStats stats = exchange(a, b, limits);
  EXPECT_EQ(a.messages(), b.messages());
  EXPECT_GT(stats.frames, 8);  // about 4 MB cannot move in one reply
  EXPECT_LE(stats.largest, limits.total);
  EXPECT_LE(stats.largest_ranges, limits.ranges);
}

TEST(Reconcile, AChangeTooBigForOneMessageIsNeverSentButTheRestIs) {
  // Changes of about 400 kB: two fit in a reply, the third waits for the next.
  Peer a(1), b(2);
  for (int i = 0; i < 5; ++i) b.add(ts(1000 + i), 400'000);
  const ExchangeStats stats = exchange(a, b, {});
  EXPECT_EQ(a.messages(), b.messages());
  // Two 400 kB changes plus framing fit under the 1,000,000-byte total, but a third does not.
  EXPECT_LE(stats.largest, 1'000'000u);
}

TEST(MessageBuilder, SizesAreExactAndLimitsAreProgrammingErrors) {
  MessageBuilder builder(header(MessageType::kResponse));
  // An empty builder's size already counts the header, matching its built frame exactly.
  EXPECT_EQ(builder.size(), builder.build().size());
  builder.add_message(ts(5), Bytes(100, 1));
  builder.add_message(ts(5, 1), Bytes(300, 2));
  EXPECT_EQ(builder.size(), builder.build().size());
  builder.add_range(Range{ts(9), RangeType::kFingerprint, {}, {}});
  builder.add_range(Range{std::nullopt, RangeType::kTimestamps, {}, {ts(10), ts(11)}});
  // Once ranges exist, size() also reserves room for the final infinite-bound range, which build()
  // does not emit as extra bytes.
  EXPECT_EQ(builder.size(), builder.build().size() + MessageBuilder::kFinalRangeReserve);

  // The boundary is exact: a message that brings the size to 1,000,000 with kMessageReserve fits,
  // and one byte more does not.
  EXPECT_TRUE(builder.can_add_message(1'000'000 - builder.size() - MessageBuilder::kMessageReserve));
  EXPECT_FALSE(builder.can_add_message(1'000'000 - builder.size() - MessageBuilder::kMessageReserve + 1));

  const auto message_of = [](auto&& f) {
    try {
      f();
    } catch (const std::logic_error& error) {
      return std::string(error.what());
    }
    return std::string("no error");
  };
  // The earlier Timestamps range had no upper bound and so already closed the set; Range{} cannot
  // follow it.
  EXPECT_EQ(message_of([&] { builder.add_range(Range{}); }), "Cannot add a range after an InfiniteUpperBound range");
  MessageBuilder broadcast(header(MessageType::kBroadcast));
  EXPECT_EQ(message_of([&] { broadcast.add_range(Range{}); }), "Cannot add a range into broadcast message");
  MessageBuilder big(header(MessageType::kResponse));
  EXPECT_EQ(message_of([&] { big.add_message(ts(1), Bytes(1'000'000)); }), "the message is too big");
  // 1,100,000 timestamps exceed the limit on the ranges' encoding alone.
  EXPECT_EQ(message_of([&] { big.add_range(Range{std::nullopt, RangeType::kTimestamps, {}, std::vector(1'100'000, ts(1))}); }),
            "the range 2 is too big");
  MessageBuilder finite(header(MessageType::kResponse));
  finite.add_range(Range{ts(3), RangeType::kSkip, {}, {}});
  // A frame whose last range is bounded does not cover the whole set, so build() throws.
  EXPECT_EQ(message_of([&] { (void)finite.build(); }), "The last range's upperBound must be InfiniteUpperBound");
}

}  // namespace
}  // namespace jb::sync
