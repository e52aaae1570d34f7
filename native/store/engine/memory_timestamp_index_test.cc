/*
 * Puts the in-memory index through the shared typed conformance suite via MemorySubject, which
 * also exposes its raw rows. Level drawing and the fingerprint halves are checked directly.
 */
#include "native/store/engine/memory_timestamp_index.h"

#include <deque>

#include <gtest/gtest.h>

#include "native/store/engine/timestamp_index_conformance.h"

namespace jb::store {

// The in-memory index under the shared property checks.
struct MemorySubject {
  explicit MemorySubject(RandomUnit random) : index_(std::move(random)) {}
  TimestampIndex& index() { return index_; }
  std::vector<IndexRow> rows(const IdBytes& owner) { return index_.rows(owner); }
  MemoryTimestampIndex index_;
};

namespace {

TEST(IndexLevel, DrawsWhileAtMostAQuarterUpToTen) {
  const struct {
    std::vector<double> draws;
    int level;
    std::size_t consumed;
  } cases[] = {
      {{0.5}, 1, 1},
      {{0.25, 0.1, 0.2500001}, 3, 3},
      {{0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.7}, 10, 10},
  };
  for (const auto& c : cases) {
    std::deque<double> left(c.draws.begin(), c.draws.end());
    // Hands out the scripted draws in order, so the test can count how many draw_level used.
    const RandomUnit scripted = [&] {
      const double next = left.front();
      left.pop_front();
      return next;
    };
    // In the cases, drawing goes on while a draw is at most 0.25. {0.25, 0.1, 0.2500001} gives
    // level 3 after three draws. Ten zeros stop at level 10, leaving two draws unused.
    EXPECT_EQ(draw_level(scripted), c.level);
    EXPECT_EQ(c.draws.size() - left.size(), c.consumed);
  }
}

TEST(IndexFingerprint, HalvesAreTheBigEndianSixByteHalves) {
  const TimestampBytes t = index_testing::make_timestamp(1, 2, 3);
  const Fingerprint fingerprint = timestamp_fingerprint(t);
  const FingerprintHalves halves = to_halves(fingerprint);
  std::int64_t h1 = 0;
  std::int64_t h2 = 0;
  // Rebuilds the halves by multiplying by 256 rather than shifting, so the check does not repeat
  // to_halves' own arithmetic.
  for (int i = 0; i < 6; ++i) {
    h1 = h1 * 256 + fingerprint[i];
    h2 = h2 * 256 + fingerprint[6 + i];
  }
  EXPECT_EQ(halves, (FingerprintHalves{h1, h2}));
  EXPECT_EQ(from_halves(halves), fingerprint);
  // SHA-256 of 16 zero bytes begins 37 47 08 ff f7 71 9d d5 97 9e c8 75.
  EXPECT_EQ(timestamp_fingerprint(TimestampBytes{}),
            (Fingerprint{0x37, 0x47, 0x08, 0xff, 0xf7, 0x71, 0x9d, 0xd5, 0x97, 0x9e, 0xc8, 0x75}));
}

}  // namespace
}  // namespace jb::store

namespace jb::store::index_testing {
// Runs every conformance test against MemorySubject under the Memory prefix.
INSTANTIATE_TYPED_TEST_SUITE_P(Memory, TimestampIndexConformance, MemorySubject);
}  // namespace jb::store::index_testing
