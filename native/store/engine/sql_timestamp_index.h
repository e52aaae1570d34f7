#pragma once
// The fingerprint index stored in the table `store_timestamp` of a database:
// one row (ownerId, t, h1, h2, c, l) per element, with the span rule of
// timestamp_index.h holding for every row after every addition. Works on any
// Database whose `store_timestamp` table and `store_timestamp_index` exist
// (create_timestamp_table makes both), so the store and the relay share it.
//
// The walks run as code over the table: each step of a walk is one cached
// statement that the covering index `store_timestamp_index` (ownerId, l, t,
// h1, h2, c) answers alone. An addition changes at most kMaxIndexLevel rows
// besides its own.
//
// Transactions are the caller's: an addition runs several statements, so a
// caller that may fail halfway (or that must keep the index in step with the
// change log) runs it inside its own transaction. A failed statement is
// returned as SqliteError.
//
// Thread: as the Database it uses (one thread at a time). The Database must
// outlive the index.

#include "native/store/db/database.h"
#include "native/store/engine/timestamp_index.h"

namespace jb::store {

// Creates `store_timestamp` and `store_timestamp_index` exactly as the store
// does. Fails when they exist.
tl::expected<void, SqliteError> create_timestamp_table(Database& db);

class SqlTimestampIndex final : public TimestampIndex {
 public:
  explicit SqlTimestampIndex(Database& db, RandomUnit random = default_random_unit());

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
  tl::expected<std::vector<IndexRow>, StoreError> rows(const IdBytes& owner);

 private:
  struct Walk;
  Database& db_;
  RandomUnit random_;
};

}  // namespace jb::store
