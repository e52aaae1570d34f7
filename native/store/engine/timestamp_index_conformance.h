/*
 * Checks any TimestampIndex against a brute-force model. IndexHarness sends each add both to the
 * subject and to a per-owner BruteForceIndex, and both draw levels from sources built from the
 * same seed. check_rows then compares every stored row with the span recomputed from a sorted
 * list. check_reads compares size, fingerprints, lower bounds, iteration and fingerprint ranges at
 * random positions. arrival_order supplies colliding timestamps in ascending, descending, shuffled
 * or late-arriving order, and the typed tests drive the harness through these orders, wrong
 * strategies, two owners, repeats, an empty owner and hand-built edge cases, including refused
 * positions.
 */
#pragma once
// The property checks every TimestampIndex implementation must pass, as a
// GoogleTest typed test suite. An implementation's test file defines a
// subject type and instantiates the suite:
//
//   struct Subject {
//     explicit Subject(jb::store::RandomUnit random);  // the index's level source
//     jb::store::TimestampIndex& index();
//     std::vector<jb::store::IndexRow> rows(const jb::store::IdBytes& owner);  // ascending t
//   };
//   INSTANTIATE_TYPED_TEST_SUITE_P(Name, TimestampIndexConformance, Subject);
//
// Include this header in exactly one source file of a test binary. Every
// stored row is compared with its span computed by brute force, every level
// with the one the same seeded source gives, and every read with a plain
// sorted list.

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "native/store/engine/timestamp_index.h"

namespace jb::store::index_testing {

// A deterministic level source for a seed.
inline RandomUnit seeded_random_unit(std::uint64_t seed) {
  // The generator sits behind a shared_ptr, so every copy of the returned function advances one
  // shared sequence. The top 53 bits scaled by 2^-53 give a double in [0, 1).
  auto generator = std::make_shared<std::mt19937_64>(seed);
  return [generator] { return static_cast<double>((*generator)() >> 11) * 0x1.0p-53; };
}

// The node byte fills both the first and the last node byte. Nodes 0, 1 and 2 therefore give three
// distinct ids that sort in node order.
inline TimestampBytes make_timestamp(std::int64_t millis, std::uint16_t counter, std::uint8_t node) {
  return timestamp_to_bytes(Timestamp{millis, counter, NodeId({node, 0, 0, 0, 0, 0, 0, node})});
}

// The index as a sorted list: the spans and reads by definition.
class BruteForceIndex {
 public:
  // Ignores an element already present, as the index does.
  void add(const TimestampBytes& t, int level) {
    // Only a new timestamp marks the flat arrays stale. A duplicate keeps its first level and
    // leaves the cache as it is.
    if (levels_.emplace(t, level).second) stale_ = true;
  }

  std::size_t size() const { return levels_.size(); }

  // Timestamps in ascending byte order, rebuilt first if an add has made the cache stale.
  const std::vector<TimestampBytes>& elements() const {
    refresh();
    return list_;
  }

  // Each row XORs its own fingerprint with those of the preceding elements of strictly lower
  // level, stopping at the first of equal or higher level. For levels [1, 1, 2, 2] the counts are
  // 1, 1, 3 and 1: the second level-1 row stops at its equal neighbour, and the last row stops at
  // the level-2 row before it.
  std::vector<IndexRow> expected_rows() const {
    refresh();
    std::vector<IndexRow> rows;
    for (std::size_t i = 0; i < list_.size(); ++i) {
      FingerprintHalves sum = own_[i];
      std::int64_t count = 1;
      // The span reaches back to the previous element of at least this level.
      for (std::size_t j = i; j-- > 0 && list_levels_[j] < list_levels_[i];) {
        sum ^= own_[j];
        ++count;
      }
      rows.push_back({list_[i], list_levels_[i], sum.h1, sum.h2, count});
    }
    return rows;
  }

  // XOR of the own fingerprints at positions [begin, end). begin == end gives the fingerprint of a
  // default-constructed sum, which the empty-owner test compares with Fingerprint{}.
  Fingerprint fingerprint(std::size_t begin, std::size_t end) const {
    refresh();
    FingerprintHalves sum;
    for (std::size_t i = begin; i < end; ++i) sum ^= own_[i];
    return from_halves(sum);
  }

  // An empty range or an infinite bound (nullopt) gives end. Otherwise the result is the first
  // position in [begin, end) whose timestamp is at least the bound, or end if there is none.
  std::size_t find_lower_bound(std::size_t begin, std::size_t end, const UpperBound& bound) const {
    if (end == 0 || begin == end || !bound) return end;
    refresh();
    for (std::size_t i = begin; i < end; ++i) {
      if (list_[i] >= *bound) return i;
    }
    return end;
  }

 private:
  // The three arrays are rebuilt together from the sorted map, so list_[i], list_levels_[i] and
  // own_[i] always describe the same element.
  void refresh() const {
    if (!stale_) return;
    list_.clear();
    list_levels_.clear();
    own_.clear();
    for (const auto& [t, level] : levels_) {
      list_.push_back(t);
      list_levels_.push_back(level);
      own_.push_back(to_halves(timestamp_fingerprint(t)));
    }
    stale_ = false;
  }

  // The map keeps elements unique and sorted. The mutable arrays are a lazily rebuilt copy of it,
  // valid while stale_ is false, so const reads can refresh them.
  std::map<TimestampBytes, int> levels_;
  mutable bool stale_ = false;
  mutable std::vector<TimestampBytes> list_;
  mutable std::vector<int> list_levels_;
  mutable std::vector<FingerprintHalves> own_;
};

// True only for an InvariantError carrying kInvalidBeginOrEnd; any other error kind or message
// gives false.
inline bool is_invalid_begin_or_end(const StoreError& error) {
  const auto* invariant = std::get_if<InvariantError>(&error);
  return invariant != nullptr && invariant->message == kInvalidBeginOrEnd;
}

// Lower-case hex of all 16 bytes, used in failure messages.
inline std::string hex(const TimestampBytes& t) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (const auto byte : t) {
    out += kHex[byte >> 4];
    out += kHex[byte & 15];
  }
  return out;
}

// Drives one subject and its brute-force twin with the same levels.
template <class Subject>
class IndexHarness {
 public:
  // Subject and model take sources built from the same seed, so they yield the same sequence of
  // values. The query generator uses the seed XORed with a constant, so its picks differ from the
  // level stream.
  explicit IndexHarness(std::uint64_t seed)
      : subject_(seeded_random_unit(seed)), levels_(seeded_random_unit(seed)), queries_(seed ^ 0x9e3779b97f4a7c15) {}

  Subject& subject() { return subject_; }
  TimestampIndex& index() { return subject_.index(); }
  // operator[] creates an empty model for an owner that has not been added yet.
  BruteForceIndex& model(const IdBytes& owner) { return models_[owner]; }

  // Adds through the index and the model. The model records the level the
  // shared seed gives for this call, so check_rows also checks the levels.
  void add(const IdBytes& owner, const TimestampBytes& t, AddStrategy strategy) {
    // A level is drawn on every call, duplicates included. For check_rows to match levels, the
    // subject's source must advance in step with this one.
    const int level = draw_level(levels_);
    BruteForceIndex& model = models_[owner];
    const std::size_t before = model.size();
    model.add(t, level);
    // Growth of the model decides whether the index must report the element as new; for a
    // duplicate, false is expected.
    const bool expected_new = model.size() > before;
    const auto added = index().add(owner, t, strategy);
    // An ASSERT here returns only from add. Callers wrap the call in ASSERT_NO_FATAL_FAILURE so
    // that the test stops too.
    ASSERT_TRUE(added.has_value());
    ASSERT_EQ(*added, expected_new) << hex(t);
  }

  // Rows must match the model one for one in ascending t, including level, span halves and count.
  // The first mismatch stops the check and reports its position.
  void check_rows(const IdBytes& owner, const std::string& where) {
    const auto actual = subject_.rows(owner);
    const auto expected = models_[owner].expected_rows();
    ASSERT_EQ(actual.size(), expected.size()) << where;
    for (std::size_t i = 0; i < actual.size(); ++i) {
      ASSERT_EQ(actual[i], expected[i]) << where << ": row " << i << " t=" << hex(expected[i].t)
                                        << " level=" << expected[i].level;
    }
  }

  // Random reads of every kind against the model.
  void check_reads(const IdBytes& owner, const std::string& where) {
    const BruteForceIndex& model = models_[owner];
    const auto& list = model.elements();
    const std::size_t n = list.size();
    ASSERT_EQ(index().size(owner).value(), n) << where;
    ASSERT_EQ(index().fingerprint(owner, 0, n).value(), model.fingerprint(0, n)) << where;

    for (int round = 0; round < 40; ++round) {
      // begin and end are drawn from [0, n] and swapped into order, so empty ranges and ranges
      // that reach n both occur.
      std::size_t begin = pick(n + 1);
      std::size_t end = pick(n + 1);
      if (begin > end) std::swap(begin, end);
      ASSERT_EQ(index().fingerprint(owner, begin, end).value(), model.fingerprint(begin, end))
          << where << " [" << begin << ", " << end << ")";

      // The same random bound is checked inside the random range, including bounds below, inside
      // and beyond it.
      const UpperBound bound = random_bound(list);
      ASSERT_EQ(index().find_lower_bound(owner, begin, end, bound).value(), model.find_lower_bound(begin, end, bound))
          << where << " lower bound in [" << begin << ", " << end << ")";

      // stop_after lies in [0, end - begin + 1], and the visitor refuses once it has seen that
      // many elements. The visitor runs before it can refuse, so 0 still allows one visit, and a
      // large value lets the range run out. For [2, 5), stop_after 0 gives 1 visit and 4 gives 3.
      const std::size_t stop_after = pick(end - begin + 2);
      std::vector<std::pair<TimestampBytes, std::size_t>> seen;
      ASSERT_TRUE(index()
                      .iterate(owner, begin, end,
                               [&](const TimestampBytes& t, std::size_t position) {
                                 seen.emplace_back(t, position);
                                 return seen.size() < stop_after;
                               })
                      .has_value());
      const std::size_t visits = std::min(end - begin, std::max<std::size_t>(stop_after, 1));
      ASSERT_EQ(seen.size(), visits) << where;
      for (std::size_t i = 0; i < seen.size(); ++i) {
        // Each visit must report the element at begin + i together with that position.
        ASSERT_EQ(seen[i].first, list[begin + i]);
        ASSERT_EQ(seen[i].second, begin + i);
      }
    }

    for (int round = 0; round < 10; ++round) {
      std::vector<std::size_t> ends;
      // Between 1 and 17 distinct ends are drawn from [0, n]. At most n + 1 are wanted, so the
      // loop always finds enough.
      const std::size_t wanted = 1 + pick(std::min<std::size_t>(17, n + 1));
      while (ends.size() < wanted) {
        const std::size_t end = pick(n + 1);
        if (std::find(ends.begin(), ends.end(), end) == ends.end()) ends.push_back(end);
      }
      // Sorted distinct ends are strictly increasing, the only form
      // PositionsOutsideTheSetAreRefused shows to be accepted.
      std::sort(ends.begin(), ends.end());
      const UpperBound last = random_bound(list);
      const auto ranges = index().fingerprint_ranges(owner, ends, last);
      ASSERT_TRUE(ranges.has_value()) << where;
      ASSERT_EQ(ranges->size(), ends.size());
      for (std::size_t i = 0; i < ends.size(); ++i) {
        const std::size_t begin = i == 0 ? 0 : ends[i - 1];
        ASSERT_EQ((*ranges)[i].fingerprint, model.fingerprint(begin, ends[i])) << where << " range " << i;
        // Range i covers [previous end, ends[i]). Every range but the last is bounded by the
        // element at its end, which exists because an end before the last is below n. The last
        // range carries the bound passed in.
        const UpperBound expected_bound = i + 1 == ends.size() ? last : UpperBound(list[ends[i]]);
        ASSERT_EQ((*ranges)[i].upper_bound, expected_bound) << where << " range " << i;
      }
    }

    // Asking for one position past the size must fail with the invalid begin-or-end error.
    const auto beyond = index().fingerprint(owner, 0, n + 1);
    ASSERT_FALSE(beyond.has_value());
    ASSERT_TRUE(is_invalid_begin_or_end(beyond.error()));
  }

 private:
  // Gives a value in [0, bound), or 0 when bound is 0.
  std::size_t pick(std::size_t bound) { return bound == 0 ? 0 : queries_() % bound; }

  // Infinite, an element, just beside an element, or beyond everything.
  UpperBound random_bound(const std::vector<TimestampBytes>& list) {
    // pick(5) chooses among the five kinds. When the list is empty, case 1 falls through to case
    // 2.
    switch (pick(5)) {
      case 0:
        return std::nullopt;
      case 1:
        if (!list.empty()) return list[pick(list.size())];
        [[fallthrough]];
      case 2: {
        TimestampBytes t = list.empty() ? TimestampBytes{} : list[pick(list.size())];
        t[15] ^= 1;  // usually absent, next to a present one
        return t;
      }
      case 3:
        return TimestampBytes{};  // below everything
      // All 0xff bytes: no 16-byte value sorts above it.
      default: {
        TimestampBytes t;
        t.fill(0xff);
        return t;
      }
    }
  }

  Subject subject_;
  RandomUnit levels_;
  std::mt19937_64 queries_;
  // One model per owner, created on first use. Owners never share a model, which
  // OwnersAreIndependent relies on.
  std::map<IdBytes, BruteForceIndex> models_;
};

inline const IdBytes kOwnerA = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
inline const IdBytes kOwnerB = {16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1};

// Timestamps close enough to collide in millis, counters and nodes, with
// repeats, in the arrival order of one scenario.
inline std::vector<TimestampBytes> arrival_order(std::uint64_t seed, const std::string& order, std::size_t count) {
  // Millis take only count / 2 + 1 values, and counters and node bytes take three each. For 2400
  // arrivals that is 1201 × 3 × 3 = 10809 possible timestamps, so repeats are likely.
  std::mt19937_64 random(seed);
  std::vector<TimestampBytes> list;
  for (std::size_t i = 0; i < count; ++i) {
    list.push_back(make_timestamp(1'700'000'000'000 + static_cast<std::int64_t>(random() % (count / 2 + 1)),
                                  static_cast<std::uint16_t>(random() % 3), static_cast<std::uint8_t>(random() % 3)));
  }
  if (order == "ascending") {
    std::sort(list.begin(), list.end());
  } else if (order == "descending") {
    // Sorting through reverse iterators gives descending order.
    std::sort(list.rbegin(), list.rend());
  } else if (order == "late arrivals") {
    // Mostly in order, with one in ten delivered much later.
    std::sort(list.begin(), list.end());
    // At every tenth position, rotate moves that element to a random position further on and
    // shifts the elements in between left by one. A draw of i itself leaves the element in place.
    for (std::size_t i = 0; i + 1 < list.size(); i += 10) {
      const std::size_t later = i + random() % (list.size() - i);
      std::rotate(list.begin() + static_cast<std::ptrdiff_t>(i), list.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                  list.begin() + static_cast<std::ptrdiff_t>(later) + 1);
    }
  } else {
    // Any other name, including shuffled, gets a shuffle from the same generator.
    std::shuffle(list.begin(), list.end(), random);
  }
  return list;
}

// Empty fixture; all state lives in each test's harness or subject.
template <class Subject>
class TimestampIndexConformance : public ::testing::Test {};

TYPED_TEST_SUITE_P(TimestampIndexConformance);

// Arrivals in several orders, placed as the store places them (from the
// owner's first and last timestamps) or, now and then, as a plain insert.
TYPED_TEST_P(TimestampIndexConformance, MatchesBruteForceForEveryOrder) {
  // Three seeds times four orders, each with a fresh harness. The choices generator mixes in
  // order.size(), which differs for each name, so forced inserts fall differently per order.
  for (const std::uint64_t seed : {1u, 2u, 3u}) {
    for (const std::string order : {"ascending", "descending", "shuffled", "late arrivals"}) {
      const std::string where = "seed " + std::to_string(seed) + ", " + order;
      IndexHarness<TypeParam> harness(seed);
      std::mt19937_64 choices(seed * 31 + order.size());
      std::optional<TimestampBytes> first, last;
      std::size_t added = 0;
      for (const TimestampBytes& t : arrival_order(seed, order, 2400)) {
        // first and last start at the first arrival and hold the smallest and largest timestamps
        // seen before t. That is what placement_strategy receives, since they are updated only
        // afterwards.
        if (!first) first = last = t;
        AddStrategy strategy = placement_strategy(t, *first, *last);
        // Three residues out of ten force a plain insert, about 30% of adds.
        if (choices() % 10 < 3) strategy = AddStrategy::kInsert;
        first = std::min(*first, t);
        last = std::max(*last, t);
        ASSERT_NO_FATAL_FAILURE(harness.add(kOwnerA, t, strategy)) << where;
        ++added;
        const std::size_t n = harness.model(kOwnerA).size();
        // Rows are checked after every add while the owner holds at most 200 elements, then every
        // 600 adds. Reads are checked at a few chosen sizes and every 800 adds. A duplicate leaves
        // n unchanged, so a size in the list can be checked more than once.
        if (n <= 200 || added % 600 == 0) {
          ASSERT_NO_FATAL_FAILURE(harness.check_rows(kOwnerA, where + " after " + std::to_string(added)));
        }
        if (n == 1 || n == 2 || n == 7 || n == 33 || n == 130 || added % 800 == 0) {
          ASSERT_NO_FATAL_FAILURE(harness.check_reads(kOwnerA, where + " after " + std::to_string(added)));
        }
      }
      ASSERT_NO_FATAL_FAILURE(harness.check_rows(kOwnerA, where + " at the end"));
      ASSERT_NO_FATAL_FAILURE(harness.check_reads(kOwnerA, where + " at the end"));
    }
  }
}

// Strategies that do not fit the position must not corrupt the spans.
TYPED_TEST_P(TimestampIndexConformance, WrongStrategyIsTreatedAsInsert) {
  // Strategies are chosen without regard to where the element lands, so append and prepend often
  // name the wrong end. The index must still match the model.
  IndexHarness<TypeParam> harness(7);
  std::mt19937_64 choices(7);
  const AddStrategy strategies[] = {AddStrategy::kAppend, AddStrategy::kPrepend, AddStrategy::kInsert};
  for (const TimestampBytes& t : arrival_order(7, "shuffled", 600)) {
    ASSERT_NO_FATAL_FAILURE(harness.add(kOwnerA, t, strategies[choices() % 3]));
  }
  ASSERT_NO_FATAL_FAILURE(harness.check_rows(kOwnerA, "random strategies"));
  ASSERT_NO_FATAL_FAILURE(harness.check_reads(kOwnerA, "random strategies"));
}

// Adds alternate between two owners with different arrival seeds until B's 300 run out. Each owner
// must match its own model, while the level stream runs across both owners in call order.
TYPED_TEST_P(TimestampIndexConformance, OwnersAreIndependent) {
  IndexHarness<TypeParam> harness(11);
  const auto a = arrival_order(11, "shuffled", 500);
  const auto b = arrival_order(12, "shuffled", 300);
  for (std::size_t i = 0; i < a.size(); ++i) {
    ASSERT_NO_FATAL_FAILURE(harness.add(kOwnerA, a[i], AddStrategy::kInsert));
    if (i < b.size()) {
      ASSERT_NO_FATAL_FAILURE(harness.add(kOwnerB, b[i], AddStrategy::kInsert));
    }
  }
  for (const IdBytes& owner : {kOwnerA, kOwnerB}) {
    ASSERT_NO_FATAL_FAILURE(harness.check_rows(owner, "two owners"));
    ASSERT_NO_FATAL_FAILURE(harness.check_reads(owner, "two owners"));
  }
}

// Uses a subject without a harness. Every read of an owner that was never added must succeed with
// zero or empty results, and iterate must never call the visitor.
TYPED_TEST_P(TimestampIndexConformance, EmptyOwnerHasNothing) {
  TypeParam subject(seeded_random_unit(1));
  TimestampIndex& index = subject.index();
  EXPECT_EQ(index.size(kOwnerA).value(), 0u);
  EXPECT_EQ(index.fingerprint(kOwnerA, 0, 0).value(), Fingerprint{});
  const std::size_t ends[] = {0};
  const auto ranges = index.fingerprint_ranges(kOwnerA, ends, std::nullopt);
  ASSERT_TRUE(ranges.has_value());
  // Ends {0} over an empty set give one range with an infinite bound and the default fingerprint.
  EXPECT_EQ(*ranges, (std::vector<FingerprintRange>{{std::nullopt, Fingerprint{}}}));
  EXPECT_EQ(index.find_lower_bound(kOwnerA, 0, 0, make_timestamp(5, 0, 0)).value(), 0u);
  int visits = 0;
  EXPECT_TRUE(index.iterate(kOwnerA, 0, 0, [&](const TimestampBytes&, std::size_t) { return ++visits > 0; }));
  EXPECT_EQ(visits, 0);
  EXPECT_TRUE(subject.rows(kOwnerA).empty());
}

// After 300 inserts, re-adding each element with all three strategies must report false and leave
// every row, level included, unchanged. These calls bypass the harness, so no level is drawn on
// its side.
TYPED_TEST_P(TimestampIndexConformance, AddingTwiceChangesNothing) {
  IndexHarness<TypeParam> harness(5);
  const auto list = arrival_order(5, "shuffled", 300);
  for (const TimestampBytes& t : list) ASSERT_NO_FATAL_FAILURE(harness.add(kOwnerA, t, AddStrategy::kInsert));
  const auto before = harness.subject().rows(kOwnerA);
  for (const TimestampBytes& t : list) {
    for (const AddStrategy strategy : {AddStrategy::kAppend, AddStrategy::kPrepend, AddStrategy::kInsert}) {
      const auto added = harness.index().add(kOwnerA, t, strategy);
      ASSERT_TRUE(added.has_value());
      EXPECT_FALSE(*added);
    }
  }
  EXPECT_EQ(harness.subject().rows(kOwnerA), before);
}

// Ends [3, 7] over 7 elements: positions 0-2 bounded by the element at
// position 3, then positions 3-6 with the given bound.
TYPED_TEST_P(TimestampIndexConformance, RangesEndingAtThreeAndSeven) {
  IndexHarness<TypeParam> harness(9);
  std::vector<TimestampBytes> list;
  // Seven elements at millis 1000, 1007 up to 1042 with the same node, so they sort in the order
  // they are added.
  for (int i = 0; i < 7; ++i) list.push_back(make_timestamp(1000 + 7 * i, 0, 1));
  for (const TimestampBytes& t : list) ASSERT_NO_FATAL_FAILURE(harness.add(kOwnerA, t, AddStrategy::kAppend));
  const TimestampBytes given = make_timestamp(5000, 0, 0);
  const std::size_t ends[] = {3, 7};
  const auto ranges = harness.index().fingerprint_ranges(kOwnerA, ends, given);
  ASSERT_TRUE(ranges.has_value());
  const BruteForceIndex& model = harness.model(kOwnerA);
  EXPECT_EQ(*ranges, (std::vector<FingerprintRange>{{list[3], model.fingerprint(0, 3)},
                                                    {given, model.fingerprint(3, 7)}}));
}

// Elements at millis 0 to 39 sit at positions 0 to 39. Node 0 sorts before node 1 at equal millis
// and counter, so millis 17 with node 0 falls just before position 17 and yields 17. Millis 3 lies
// below the range and yields its begin, 10, and millis 41 lies past every element and yields end.
TYPED_TEST_P(TimestampIndexConformance, BoundBeyondEveryElementGivesEnd) {
  IndexHarness<TypeParam> harness(4);
  for (int i = 0; i < 40; ++i) ASSERT_NO_FATAL_FAILURE(harness.add(kOwnerA, make_timestamp(i, 0, 1), AddStrategy::kAppend));
  const TimestampBytes beyond = make_timestamp(41, 0, 0);
  EXPECT_EQ(harness.index().find_lower_bound(kOwnerA, 0, 40, beyond).value(), 40u);
  EXPECT_EQ(harness.index().find_lower_bound(kOwnerA, 10, 25, beyond).value(), 25u);
  EXPECT_EQ(harness.index().find_lower_bound(kOwnerA, 10, 25, make_timestamp(3, 0, 0)).value(), 10u);
  EXPECT_EQ(harness.index().find_lower_bound(kOwnerA, 10, 25, make_timestamp(17, 0, 0)).value(), 17u);
}

// Five elements. Each call below has begin after end, an end past 5, or ends that are not strictly
// increasing, and each must fail with the invalid begin-or-end error.
TYPED_TEST_P(TimestampIndexConformance, PositionsOutsideTheSetAreRefused) {
  IndexHarness<TypeParam> harness(6);
  for (int i = 0; i < 5; ++i) ASSERT_NO_FATAL_FAILURE(harness.add(kOwnerA, make_timestamp(i, 0, 1), AddStrategy::kAppend));
  TimestampIndex& index = harness.index();
  const auto visitor = [](const TimestampBytes&, std::size_t) { return true; };
  const TimestampBytes bound = make_timestamp(2, 0, 0);
  const std::vector<std::size_t> equal = {2, 2}, descending = {3, 1}, too_far = {2, 6};
  const struct {
    const char* name;
    // .map([](auto) {}) drops each call's value type, so every result fits the same expected<void,
    // StoreError> field.
    tl::expected<void, StoreError> result;
  } cases[] = {
      {"fingerprint begin > end", index.fingerprint(kOwnerA, 3, 2).map([](auto) {})},
      {"fingerprint end > size", index.fingerprint(kOwnerA, 0, 6).map([](auto) {})},
      {"iterate begin > end", index.iterate(kOwnerA, 3, 2, visitor)},
      {"iterate end > size", index.iterate(kOwnerA, 1, 6, visitor)},
      {"lower bound begin > end", index.find_lower_bound(kOwnerA, 3, 2, bound).map([](auto) {})},
      {"lower bound end > size", index.find_lower_bound(kOwnerA, 1, 6, bound).map([](auto) {})},
      {"ends repeated", index.fingerprint_ranges(kOwnerA, equal, std::nullopt).map([](auto) {})},
      {"ends descending", index.fingerprint_ranges(kOwnerA, descending, std::nullopt).map([](auto) {})},
      {"end beyond size", index.fingerprint_ranges(kOwnerA, too_far, std::nullopt).map([](auto) {})},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(c.result.has_value()) << c.name;
    EXPECT_TRUE(is_invalid_begin_or_end(c.result.error())) << c.name;
  }
}

// Registers all eight tests; a test file then instantiates the suite for its subject.
REGISTER_TYPED_TEST_SUITE_P(TimestampIndexConformance, MatchesBruteForceForEveryOrder, WrongStrategyIsTreatedAsInsert,
                            OwnersAreIndependent, EmptyOwnerHasNothing, AddingTwiceChangesNothing,
                            RangesEndingAtThreeAndSeven, BoundBeyondEveryElementGivesEnd,
                            PositionsOutsideTheSetAreRefused);

}  // namespace jb::store::index_testing
