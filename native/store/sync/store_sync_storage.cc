/*
 * Adapts sync storage calls to the Store. Received changes are copied into StampedChange records
 * and applied as one batch, and reads go straight to the change log. Engine errors become a
 * StorageError holding the engine's JSON text.
 */
#include "native/store/sync/store_sync_storage.h"

#include <vector>

namespace jb::sync {

tl::expected<void, StorageError> StoreSyncStorage::write_received(const store::OwnerId& owner,
                                                                  std::span<const ReceivedChange> changes) {
  std::vector<store::StampedChange> messages;
  messages.reserve(changes.size());
  for (const ReceivedChange& received : changes) messages.push_back({received.timestamp, received.change});
  if (auto applied = store_.apply_received(owner, messages); !applied) {
    return tl::unexpected(StorageError{store::error_to_json(applied.error())});
  }
  return {};
}

tl::expected<std::optional<store::DbChange>, StorageError> StoreSyncStorage::read_change(
    const store::OwnerId& owner, const store::TimestampBytes& timestamp) {
  auto change = store_.read_change(owner.bytes(), timestamp);
  // A change that is not there is no error; it comes back as an empty optional.
  if (!change) return tl::unexpected(StorageError{store::error_to_json(change.error())});
  return std::move(*change);
}

}  // namespace jb::sync
