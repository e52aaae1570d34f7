#pragma once
// The fingerprint index: per owner, the set of change timestamps in
// ascending byte order, able to answer the count and the XOR fingerprint of
// any range of positions without reading the whole set. Reconciliation with
// the relay runs entirely against this interface, so it can be tested over
// the in-memory implementation and run over the database table.
//
// The stored structure, whichever the backing: one row per element with its
// level l (1 to kMaxLevel) and h1, h2, c holding the fingerprint and the
// count of the element's span. The span of x of level L is the elements
// greater than p and at most x, where p is the greatest element smaller than
// x with level >= L (from the beginning of the set when there is none).
//
// Positions are zero-based ranks in ascending order. Every read requires
// begin <= end <= size and fails otherwise with the invariant
// "invalid begin or end". Implementations are used from one thread at a time.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "native/store/engine/errors.h"
#include "native/store/engine/fingerprint.h"
#include "native/store/engine/id.h"
#include "native/store/engine/timestamp.h"

namespace jb::store {

inline constexpr int kMaxIndexLevel = 10;
inline constexpr double kIndexLevelFactor = 0.25;

// Uniform numbers in [0, 1); injected so tests can fix the levels.
using RandomUnit = std::function<double()>;

// A level drawn as the index draws it: start at 1 and add 1 while a draw is
// at most kIndexLevelFactor and the level is below kMaxIndexLevel.
int draw_level(const RandomUnit& random);

// A source for production use, seeded once from the cryptographic random
// source. Levels need no secrecy, only independence.
RandomUnit default_random_unit();

// Where an added timestamp lies relative to the owner's current elements.
// "append": after every element; "prepend": before every element; "insert":
// anywhere (always correct). The first two only skip work that their
// position makes empty.
enum class AddStrategy { kAppend, kPrepend, kInsert };

std::string_view strategy_name(AddStrategy strategy);

// The choice the store makes from the owner's first and last applied
// timestamps: append when `t` > last, else prepend when `t` < first, else
// insert.
AddStrategy placement_strategy(const TimestampBytes& t, const TimestampBytes& first, const TimestampBytes& last);

// nullopt is the infinite bound, beyond every timestamp.
using UpperBound = std::optional<TimestampBytes>;

struct FingerprintRange {
  UpperBound upper_bound;
  Fingerprint fingerprint;
  bool operator==(const FingerprintRange&) const = default;
};

// One stored row, as the table holds it.
struct IndexRow {
  TimestampBytes t{};
  int level = 0;
  std::int64_t h1 = 0;
  std::int64_t h2 = 0;
  std::int64_t c = 0;
  bool operator==(const IndexRow&) const = default;
};

// Called with each element and its position; returning false stops the walk.
// The visitor must not modify the index.
using IndexVisitor = std::function<bool(const TimestampBytes& element, std::size_t position)>;

class TimestampIndex {
 public:
  virtual ~TimestampIndex() = default;

  // Adds `t` for `owner`, keeping every row's span values exact. Draws
  // exactly one level per call, before anything else, even when `t` is
  // already present; so two implementations fed the same random source store
  // the same rows. Returns false when `t` was present (nothing changed).
  // A strategy whose condition does not hold is treated as "insert".
  virtual tl::expected<bool, StoreError> add(const IdBytes& owner, const TimestampBytes& t, AddStrategy strategy) = 0;

  // The number of elements; 0 for an owner never seen.
  virtual tl::expected<std::size_t, StoreError> size(const IdBytes& owner) = 0;

  // Calls `visitor` for positions begin to end - 1 in order.
  virtual tl::expected<void, StoreError> iterate(const IdBytes& owner, std::size_t begin, std::size_t end,
                                                 const IndexVisitor& visitor) = 0;

  // The fingerprint of positions begin to end - 1 (12 zero bytes when equal).
  virtual tl::expected<Fingerprint, StoreError> fingerprint(const IdBytes& owner, std::size_t begin,
                                                            std::size_t end) = 0;

  // For strictly ascending ends e1 < ... < ek, the k ranges of positions
  // e(i-1) to e(i) - 1 (e0 = 0): each with the element at position e(i) as
  // upper bound, except the last, which gets `last_upper_bound`. An empty
  // list gives no ranges.
  virtual tl::expected<std::vector<FingerprintRange>, StoreError> fingerprint_ranges(
      const IdBytes& owner, std::span<const std::size_t> ends, const UpperBound& last_upper_bound) = 0;

  // end when end = 0, begin = end or the bound is infinite; otherwise the
  // first position in [begin, end) whose element is >= bound, or end when
  // there is none.
  virtual tl::expected<std::size_t, StoreError> find_lower_bound(const IdBytes& owner, std::size_t begin,
                                                                 std::size_t end, const UpperBound& bound) = 0;
};

}  // namespace jb::store
