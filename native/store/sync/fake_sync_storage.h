#pragma once
// An in-memory SyncStorage for tests: the change of every (owner,
// timestamp) and an in-memory fingerprint index, with failures on demand.
// Received batches are all or nothing, as the engine's transaction is.

#include <map>
#include <optional>
#include <utility>

#include "native/store/engine/memory_timestamp_index.h"
#include "native/store/sync/sync_storage.h"

namespace jb::sync::testing {

class FakeSyncStorage final : public SyncStorage {
 public:
  explicit FakeSyncStorage(store::RandomUnit random = store::default_random_unit()) : index_(std::move(random)) {}

  store::TimestampIndex& timestamp_index() override { return index_; }

  tl::expected<void, StorageError> write_received(const store::OwnerId& owner,
                                                  std::span<const ReceivedChange> changes) override {
    if (fail_writes_) return tl::unexpected(StorageError{{{"type", "SqliteError"}, {"error", "disk I/O error"}}});
    for (const ReceivedChange& received : changes) record(owner, received.timestamp, received.change);
    ++batches_;
    return {};
  }

  tl::expected<std::optional<store::DbChange>, StorageError> read_change(
      const store::OwnerId& owner, const store::TimestampBytes& timestamp) override {
    const auto found = changes_.find({owner, timestamp});
    if (found == changes_.end()) return std::optional<store::DbChange>();
    return std::optional<store::DbChange>(found->second);
  }

  // A change as if applied locally.
  void record(const store::OwnerId& owner, const store::Timestamp& timestamp, const store::DbChange& change) {
    const auto t = store::timestamp_to_bytes(timestamp);
    if (changes_.emplace(std::make_pair(owner, t), change).second) {
      (void)index_.add(owner.bytes(), t, store::AddStrategy::kInsert);
    }
  }

  // The owner's changes by timestamp.
  std::map<store::TimestampBytes, store::DbChange> changes(const store::OwnerId& owner) const {
    std::map<store::TimestampBytes, store::DbChange> out;
    for (const auto& [key, change] : changes_) {
      if (key.first == owner) out.emplace(key.second, change);
    }
    return out;
  }

  void fail_writes(bool fail) { fail_writes_ = fail; }
  int batches() const { return batches_; }

 private:
  store::MemoryTimestampIndex index_;
  std::map<std::pair<store::OwnerId, store::TimestampBytes>, store::DbChange> changes_;
  bool fail_writes_ = false;
  int batches_ = 0;
};

}  // namespace jb::sync::testing
