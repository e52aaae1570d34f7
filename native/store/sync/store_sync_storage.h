#pragma once
// SyncStorage over the store engine: received batches go through
// Store::apply_received (one transaction: clock receive steps, change log,
// last-writer-wins, fingerprint index, clock saved), changes are read back
// from the change log, and the index is the engine's SQL fingerprint index
// in `store_timestamp`.
//
// Thread: the store thread, as the Store. The Store must outlive this
// object; errors come back as the engine's own records
// ({"type": "TimestampDriftError", ...}).

#include "native/store/engine/store.h"
#include "native/store/sync/sync_storage.h"

namespace jb::sync {

class StoreSyncStorage final : public SyncStorage {
 public:
  explicit StoreSyncStorage(store::Store& store) : store_(store) {}

  store::TimestampIndex& timestamp_index() override { return store_.timestamp_index(); }

  tl::expected<void, StorageError> write_received(const store::OwnerId& owner,
                                                  std::span<const ReceivedChange> changes) override;

  tl::expected<std::optional<store::DbChange>, StorageError> read_change(
      const store::OwnerId& owner, const store::TimestampBytes& timestamp) override;

 private:
  store::Store& store_;
};

}  // namespace jb::sync
