#pragma once
// How stamped changes become rows: the change log `store_history` (one
// entry per written column value), the last-writer-wins merge into the
// application tables, the quarantine `store_message_quarantine` for columns
// the schema does not declare, the placement of each timestamp into the
// fingerprint index and the per-owner bounds in `store_usage`.
//
// Local and received changes take the same path, so every database that
// holds the same set of changes holds the same rows, whatever the order in
// which they arrived.
//
// Nothing here opens a transaction: the caller runs each batch inside one,
// so a failure halfway leaves nothing behind. Thread: as the Database.

#include <optional>
#include <span>
#include <string_view>

#include <tl/expected.hpp>

#include "native/store/db/database.h"
#include "native/store/engine/db_change.h"
#include "native/store/engine/db_schema.h"
#include "native/store/engine/errors.h"
#include "native/store/engine/timestamp_index.h"

namespace jb::store {

class ChangeLog {
 public:
  // Both must outlive the ChangeLog; `index` works on the same database.
  ChangeLog(Database& db, TimestampIndex& index) : db_(db), index_(index) {}

  // Writes the messages of one owner in order. Each column value (the
  // change's values, then `createdAt` for an insert or `updatedAt`
  // otherwise, holding the DateIso of the timestamp, then `isDeleted` when
  // the change sets it) goes through lww_write when `schema` accepts it and
  // into the quarantine otherwise; every timestamp enters the index either
  // way. Writing a message a second time changes nothing.
  tl::expected<void, StoreError> apply_messages(const OwnerId& owner, std::span<const StampedChange> messages,
                                                const SchemaColumns& schema);

  // The last-writer-wins write of one column value stamped `t`: the
  // application row takes the value unless the log holds an entry for the
  // same owner, table, row and column stamped at or after `t`; the log
  // records the entry in both cases (an identical one only once). A row
  // first reached by an update holds only that column until the others
  // arrive.
  tl::expected<void, StoreError> lww_write(const OwnerId& owner, std::string_view table, const Id& row,
                                           std::string_view column, const Value& value, const TimestampBytes& t);

  // The change recorded for `owner` under exactly `t`, rebuilt from the log
  // and then the quarantine (in the order the entries were written); nullopt
  // when neither holds an entry. The table and row come from the first
  // entry.
  tl::expected<std::optional<DbChange>, StoreError> read_change(const IdBytes& owner, const TimestampBytes& t);

  // Writes every quarantined value that `schema` now accepts (lww_write)
  // and removes it from the quarantine; the rest stays.
  tl::expected<void, StoreError> replay_quarantine(const SchemaColumns& schema);

 private:
  tl::expected<void, StoreError> quarantine(const IdBytes& owner, const TimestampBytes& t, std::string_view table,
                                            const Id& row, std::string_view column, const Value& value);

  Database& db_;
  TimestampIndex& index_;
};

}  // namespace jb::store
