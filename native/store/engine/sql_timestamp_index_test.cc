/*
 * Checks the table-backed index against the in-memory index and against the shared conformance
 * suite. SqlSubject opens a private in-memory database, creates the index table in it and wraps a
 * SqlTimestampIndex around it, and the typed conformance suite runs over that subject. The
 * agreement test gives both implementations the same seeded random unit, arrival order and
 * strategies, then compares stored rows and random reads. The failure test drops the table under a
 * live index and expects SqliteError from both a read and an addition.
 */
#include "native/store/engine/sql_timestamp_index.h"

#include <gtest/gtest.h>

#include "native/store/engine/memory_timestamp_index.h"
#include "native/store/engine/timestamp_index_conformance.h"

namespace jb::store {

// The table-backed index under the shared property checks, on a private
// in-memory database holding only the index table.
struct SqlSubject {
  // db_ is declared before index_, so it is built first; index_ keeps a reference to it, and
  // swapping the two members would hand it an unbuilt Database.
  explicit SqlSubject(RandomUnit random) : db_(open()), index_(db_, std::move(random)) {}
  TimestampIndex& index() { return index_; }
  std::vector<IndexRow> rows(const IdBytes& owner) { return index_.rows(owner).value(); }

  // EXPECT_TRUE rather than ASSERT_TRUE because gtest's ASSERT macros only work in functions
  // returning void.
  static Database open() {
    Database db = Database::open_in_memory().value();
    EXPECT_TRUE(create_timestamp_table(db).has_value());
    return db;
  }

  Database db_;
  SqlTimestampIndex index_;
};

namespace {

using index_testing::arrival_order;
using index_testing::kOwnerA;
using index_testing::seeded_random_unit;

// Both implementations fed the same levels store the same rows and answer
// every read alike, whatever the arrival order and the strategies given.
TEST(SqlTimestampIndex, AgreesWithTheMemoryIndex) {
  // Seed 21 is odd and uses the "late arrivals" order; seed 22 is even and uses "shuffled".
  for (const std::uint64_t seed : {21u, 22u}) {
    SqlSubject sql(seeded_random_unit(seed));
    MemoryTimestampIndex memory(seeded_random_unit(seed));
    // A separate generator picks the strategy and the read arguments, so the random units given to
    // the two indexes stay in step.
    std::mt19937_64 choices(seed);
    const AddStrategy strategies[] = {AddStrategy::kAppend, AddStrategy::kPrepend, AddStrategy::kInsert};
    const auto list = arrival_order(seed, seed % 2 == 0 ? "shuffled" : "late arrivals", 3000);
    for (const TimestampBytes& t : list) {
      const AddStrategy strategy = strategies[choices() % 3];
      ASSERT_EQ(sql.index().add(kOwnerA, t, strategy).value(), memory.add(kOwnerA, t, strategy).value());
    }
    ASSERT_EQ(sql.rows(kOwnerA), memory.rows(kOwnerA)) << "seed " << seed;

    const std::size_t n = memory.size(kOwnerA).value();
    ASSERT_EQ(sql.index().size(kOwnerA).value(), n);
    for (int round = 0; round < 300; ++round) {
      // begin and end fall in 0..n and are ordered by the swap; equal values test empty ranges.
      std::size_t begin = choices() % (n + 1);
      std::size_t end = choices() % (n + 1);
      if (begin > end) std::swap(begin, end);
      ASSERT_EQ(sql.index().fingerprint(kOwnerA, begin, end).value(), memory.fingerprint(kOwnerA, begin, end).value());
      // The bound is always one of the added timestamps.
      const UpperBound bound = list[choices() % list.size()];
      ASSERT_EQ(sql.index().find_lower_bound(kOwnerA, begin, end, bound).value(),
                memory.find_lower_bound(kOwnerA, begin, end, bound).value());
      std::vector<std::size_t> ends;
      // The ends start at begin itself and grow by 1 to 200, capped at 16 and at end; for example
      // begin 10, end 50 and steps 5 and 30 give 10, 15, 45.
      for (std::size_t e = begin; e <= end && ends.size() < 16; e += 1 + choices() % 200) ends.push_back(e);
      ASSERT_EQ(sql.index().fingerprint_ranges(kOwnerA, ends, bound).value(),
                memory.fingerprint_ranges(kOwnerA, ends, bound).value());
    }
  }
}

// A read over a database that lost its table reports the database's error
// instead of answering.
TEST(SqlTimestampIndex, DatabaseFailuresAreReported) {
  SqlSubject subject(seeded_random_unit(1));
  ASSERT_TRUE(subject.index().add(kOwnerA, index_testing::make_timestamp(1, 0, 1), AddStrategy::kAppend).value());
  ASSERT_TRUE(subject.db_.execute("drop table store_timestamp").has_value());
  const auto size = subject.index().size(kOwnerA);
  ASSERT_FALSE(size.has_value());
  EXPECT_EQ(error_type(size.error()), "SqliteError");
  const auto added = subject.index().add(kOwnerA, index_testing::make_timestamp(2, 0, 1), AddStrategy::kAppend);
  ASSERT_FALSE(added.has_value());
  EXPECT_EQ(error_type(added.error()), "SqliteError");
}

}  // namespace
}  // namespace jb::store

namespace jb::store::index_testing {
// Instantiates the shared conformance suite under the prefix Sql.
INSTANTIATE_TYPED_TEST_SUITE_P(Sql, TimestampIndexConformance, SqlSubject);
}  // namespace jb::store::index_testing
