#pragma once
// The device's side of the relay protocol for the owners it syncs, without
// any I/O: it builds the frames to send (initial requests, Unsubscribe,
// local changes) and handles every frame that arrives, storing received
// changes through SyncStorage and returning the reply to send on the same
// connection.
//
// Thread: the store thread only. Frames are handled one at a time, so
// received batches never interleave: storing a batch (decryption and the
// transaction) is serialised by construction.
//
// Reports, all on the calling thread and before the call returns:
//   on_error          a protocol or storage error of a received frame
//   on_receive        changes were stored: queries must refresh
//   on_sync_complete  an exchange ended (owner id, whether data arrived
//                     since the previous completion): no reply was due,
//                     or the reply has no ranges, so the relay will not
//                     answer it

#include <functional>
#include <map>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "native/crypto/secret.h"
#include "native/store/engine/db_change.h"
#include "native/store/engine/id.h"
#include "native/store/engine/timestamp.h"
#include "native/store/sync/message_builder.h"
#include "native/store/sync/sync_errors.h"
#include "native/store/sync/sync_storage.h"

namespace jb::sync {

// An owner as the sync component uses it. The keys are secret: they are
// wiped when the record is destroyed and never logged.
struct SyncOwner {
  store::OwnerId id;
  crypto::SecretBytes encryption_key;          // 32 bytes
  std::optional<crypto::SecretBytes> write_key;  // 16 bytes; without it the owner is only read

  SyncOwner clone() const;
};

struct SyncCallbacks {
  std::function<void(const SyncError&)> on_error;
  std::function<void()> on_receive;
  std::function<void(const store::OwnerId&, bool has_data)> on_sync_complete;
};

class DeviceProtocol {
 public:
  // `storage` must outlive the protocol.
  DeviceProtocol(SyncStorage& storage, SyncCallbacks callbacks, SizeLimits limits = {});

  // Starts or stops using an owner (its keys are kept while in use).
  void use_owner(const SyncOwner& owner);
  void stop_owner(const store::OwnerId& id);
  bool uses(const store::OwnerId& id) const { return owners_.contains(id); }

  // A Request with subscription flag Subscribe, no write key, no messages,
  // and ranges covering the owner's whole set. nullopt (and on_error) when
  // the index cannot be read or the owner is not in use.
  std::optional<Bytes> initial_request(const store::OwnerId& id);

  // The Request with subscription flag Unsubscribe: header only.
  static Bytes unsubscribe_request(const store::OwnerId& id);

  // The Request carrying local changes just applied, for an owner in use
  // with a write key; nullopt otherwise. Changes are added while they fit;
  // when one does not, a Fingerprint range with random bytes follows, so
  // the relay finds a mismatch and the rest moves by reconciliation.
  // REQUIRES: timestamps ascending.
  std::optional<Bytes> local_changes_request(const store::OwnerId& id,
                                             std::span<const std::pair<store::Timestamp, store::DbChange>> changes);

  // Handles one binary frame from a relay; returns the reply to send on the
  // connection it came from, if any.
  std::optional<Bytes> handle_frame(ByteView frame);

 private:
  std::optional<Bytes> handle(ByteView frame);
  // The exchange for `id` ended without a reply.
  void complete(const store::OwnerId& id);
  void report(const SyncError& error);

  SyncStorage& storage_;
  SyncCallbacks callbacks_;
  SizeLimits limits_;
  std::map<store::OwnerId, SyncOwner> owners_;
  std::map<store::OwnerId, bool> has_data_;  // data arrived since the last completion
};

}  // namespace jb::sync
