#pragma once
// What the sync component needs from the store engine. The engine
// implements it over its database; tests use a fake. Every call is made on
// the store thread, one at a time.

#include <optional>
#include <span>

#include <tl/expected.hpp>

#include "native/store/engine/db_change.h"
#include "native/store/engine/timestamp.h"
#include "native/store/engine/timestamp_index.h"
#include "native/store/sync/sync_errors.h"

namespace jb::sync {

// One decrypted change of a received message.
struct ReceivedChange {
  store::Timestamp timestamp;
  store::DbChange change;
};

class SyncStorage {
 public:
  virtual ~SyncStorage() = default;

  // The fingerprint index of every owner's change timestamps. The reference
  // stays valid as long as the storage.
  virtual store::TimestampIndex& timestamp_index() = 0;

  // Stores one received batch of one owner in one transaction: the receive
  // step of the clock for each timestamp, then the changes applied exactly
  // as local ones are (change log, last-writer-wins, fingerprint index),
  // then the clock saved. All or nothing: on failure nothing of the batch
  // is stored (for example {"type": "TimestampDriftError", ...}).
  virtual tl::expected<void, StorageError> write_received(const store::OwnerId& owner,
                                                          std::span<const ReceivedChange> changes) = 0;

  // The change recorded for `owner` under exactly `timestamp`, read back
  // from the change log; nullopt when nothing is recorded there.
  virtual tl::expected<std::optional<store::DbChange>, StorageError> read_change(
      const store::OwnerId& owner, const store::TimestampBytes& timestamp) = 0;
};

}  // namespace jb::sync
