#pragma once
// The fingerprint index held in memory, with exactly the rows the database
// table holds: per owner, a map of every element to its level (the table's
// primary key) and, per level, the level's elements with their span
// fingerprint and count (the table's covering index). Every operation walks
// the levels from the top down as the SQL statements do, so it serves both
// as the reference the database implementation is checked against and as
// the store of tests of reconciliation. Not thread-safe.

#include <array>
#include <map>
#include <vector>

#include "native/store/engine/timestamp_index.h"

namespace jb::store {

class MemoryTimestampIndex final : public TimestampIndex {
 public:
  explicit MemoryTimestampIndex(RandomUnit random = default_random_unit());

  tl::expected<bool, StoreError> add(const IdBytes& owner, const TimestampBytes& t, AddStrategy strategy) override;
  tl::expected<std::size_t, StoreError> size(const IdBytes& owner) override;
  tl::expected<void, StoreError> iterate(const IdBytes& owner, std::size_t begin, std::size_t end,
                                         const IndexVisitor& visitor) override;
  tl::expected<Fingerprint, StoreError> fingerprint(const IdBytes& owner, std::size_t begin,
                                                    std::size_t end) override;
  tl::expected<std::vector<FingerprintRange>, StoreError> fingerprint_ranges(
      const IdBytes& owner, std::span<const std::size_t> ends, const UpperBound& last_upper_bound) override;
  tl::expected<std::size_t, StoreError> find_lower_bound(const IdBytes& owner, std::size_t begin, std::size_t end,
                                                         const UpperBound& bound) override;

  // The owner's rows in ascending order of `t`; empty for an unknown owner.
  std::vector<IndexRow> rows(const IdBytes& owner) const;

 private:
  struct Span {
    FingerprintHalves fingerprint;
    std::int64_t count = 0;
  };
  using Level = std::map<TimestampBytes, Span>;
  struct OwnerRows {
    std::map<TimestampBytes, int> levels;  // element -> its level
    std::array<Level, kMaxIndexLevel> by_level;  // by_level[L - 1]: the elements of level L
    int top_level() const;
  };
  // The first `end` elements: their count, fingerprint and the last of them.
  struct Prefix {
    std::int64_t count = 0;
    FingerprintHalves fingerprint;
    const TimestampBytes* last = nullptr;  // nullptr: before every element
  };

  const OwnerRows* find(const IdBytes& owner) const;
  static std::optional<Prefix> prefix(const OwnerRows* rows, std::int64_t end);
  static std::int64_t count_below(const OwnerRows* rows, const TimestampBytes* bound);

  RandomUnit random_;
  std::map<IdBytes, OwnerRows> owners_;
};

}  // namespace jb::store
