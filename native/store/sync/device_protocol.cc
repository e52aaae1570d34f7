/*
 * Implements DeviceProtocol: it builds Request frames and turns each relay frame into stored
 * changes plus an optional reply. handle_frame wraps handle and turns any thrown exception into a
 * reported StorageError. handle validates the frame start, version and header, and reports relay
 * error codes. It then decrypts every message before storing the batch with a single
 * write_received call, and, for owners with a write key, reconciles the relay's ranges against the
 * local timestamp index to build the reply. owners_ holds cloned keys for owners in use, and the
 * frame builders return nullopt for any other owner. has_data_ records data arrival between
 * completions and is consumed by complete.
 */
#include "native/store/sync/device_protocol.h"

#include <algorithm>
#include <exception>

#include "native/crypto/random.h"
#include "native/store/engine/errors.h"
#include "native/store/sync/encrypted_change.h"
#include "native/store/sync/reconcile.h"

namespace jb::sync {
namespace {

// Gives nullopt for a read-only owner or a key of the wrong length; the size check guarantees the
// copy fills the fixed-size WriteKey exactly.
std::optional<WriteKey> write_key_of(const SyncOwner& owner) {
  if (!owner.write_key || owner.write_key->size() != kWriteKeySize) return std::nullopt;
  WriteKey key;
  std::copy(owner.write_key->view().begin(), owner.write_key->view().end(), key.begin());
  return key;
}

// Every frame the device sends has type Request; callers choose whether it carries the write key
// and which subscription flag it has.
ProtocolHeader request_header(const store::OwnerId& id, std::optional<WriteKey> key, SubscriptionFlag flag) {
  ProtocolHeader header;
  header.owner_id = id;
  header.type = MessageType::kRequest;
  header.write_key = key;
  header.subscription = flag;
  return header;
}

}  // namespace

// The secrets are duplicated through clone, so the stored record owns its own key bytes.
SyncOwner SyncOwner::clone() const {
  SyncOwner copy{id, encryption_key.clone(), std::nullopt};
  if (write_key) copy.write_key = write_key->clone();
  return copy;
}

DeviceProtocol::DeviceProtocol(SyncStorage& storage, SyncCallbacks callbacks, SizeLimits limits)
    : storage_(storage), callbacks_(std::move(callbacks)), limits_(limits) {}

// Using an owner again replaces its keys but keeps any pending has_data mark.
void DeviceProtocol::use_owner(const SyncOwner& owner) { owners_.insert_or_assign(owner.id, owner.clone()); }

// Dropping the mark means a later use of the same owner starts with no data recorded.
void DeviceProtocol::stop_owner(const store::OwnerId& id) {
  owners_.erase(id);
  has_data_.erase(id);
}

void DeviceProtocol::report(const SyncError& error) {
  if (callbacks_.on_error) callbacks_.on_error(error);
}

// The mark is consumed here, so data is reported as true by exactly one completion. A completion
// with no data since the previous one reports false.
void DeviceProtocol::complete(const store::OwnerId& id) {
  bool has_data = false;
  if (const auto mark = has_data_.find(id); mark != has_data_.end()) {
    has_data = mark->second;
    has_data_.erase(mark);
  }
  if (callbacks_.on_sync_complete) callbacks_.on_sync_complete(id, has_data);
}

std::optional<Bytes> DeviceProtocol::initial_request(const store::OwnerId& id) {
  if (!uses(id)) return std::nullopt;
  // The initial request never carries the write key, even for an owner that has one.
  MessageBuilder builder(request_header(id, std::nullopt, SubscriptionFlag::kSubscribe), limits_);
  // The ranges cover the owner's whole timestamp set; a failure to read the index is reported and
  // nothing is sent.
  if (auto ranges = add_initial_ranges(storage_.timestamp_index(), id.bytes(), builder); !ranges) {
    report(ranges.error());
    return std::nullopt;
  }
  return builder.build();
}

Bytes DeviceProtocol::unsubscribe_request(const store::OwnerId& id) {
  // The message has no entries and no ranges, so no owner state is needed.
  return encode_message(ProtocolMessage{request_header(id, std::nullopt, SubscriptionFlag::kUnsubscribe), {}, {}});
}

std::optional<Bytes> DeviceProtocol::local_changes_request(
    const store::OwnerId& id, std::span<const std::pair<store::Timestamp, store::DbChange>> changes) {
  const auto owner = owners_.find(id);
  if (owner == owners_.end()) return std::nullopt;
  const auto key = write_key_of(owner->second);
  if (!key) return std::nullopt;
  MessageBuilder builder(request_header(id, key, SubscriptionFlag::kNone), limits_);
  for (const auto& [timestamp, change] : changes) {
    const auto t = store::timestamp_to_bytes(timestamp);
    // The timestamp bytes key the message and are also sealed inside the ciphertext, where
    // decrypt_change checks them.
    Bytes encrypted = encrypt_change(owner->second.encryption_key.view(), t, change);
    // The change that does not fit, and every later one, is left out even if a later one would
    // fit. The random fingerprint, with no upper bound, almost surely mismatches the relay's, so
    // reconciliation fetches the rest.
    if (!builder.can_add_message(encrypted.size())) {
      Range mismatch{std::nullopt, RangeType::kFingerprint, {}, {}};
      crypto::fill_random(mismatch.fingerprint);
      builder.add_range(std::move(mismatch));
      break;
    }
    builder.add_message(t, std::move(encrypted));
  }
  return builder.build();
}

std::optional<Bytes> DeviceProtocol::handle_frame(ByteView frame) {
  try {
    // Exceptions such as encrypt_change's logic_error or a failure in storage are caught here, so
    // one frame cannot end the worker.
    return handle(frame);
  } catch (...) {
    // A broken invariant below; the frame is dropped, the worker lives on.
    report(StorageError{store::transferable_error(std::current_exception())});
    return std::nullopt;
  }
}

std::optional<Bytes> DeviceProtocol::handle(ByteView frame) {
  // Each parse failure reports the whole frame, copied, with the reader's error, and yields no
  // reply.
  const auto invalid = [&](const WireError& error) {
    report(ProtocolInvalidDataError{Bytes(frame.begin(), frame.end()), error});
    return std::nullopt;
  };
  ProtocolReader reader(frame);
  const auto start = reader.start();
  if (!start) return invalid(start.error());
  const store::OwnerId id = start->owner_id;
  // The version is checked before the rest of the header is parsed. The flag is true when the
  // relay's version is newer: with version 1 here, a frame with version 2 reports true and version
  // 0 reports false.
  if (start->version != kProtocolVersion) {
    report(ProtocolVersionError{start->version, kProtocolVersion < start->version, id});
    return std::nullopt;
  }
  const auto header = reader.rest_of_header(*start);
  if (!header) return invalid(header.error());
  // Relays send Responses and Broadcasts; a Request arriving at a device breaks the protocol.
  if (header->type == MessageType::kRequest) return invalid("unexpected Request");
  if (header->type == MessageType::kResponse) {
    // A relay error ends handling without calling complete, so no completion is reported for it.
    switch (header->error) {
      case ErrorCode::kNoError:
        break;
      case ErrorCode::kWriteKeyError:
        report(ProtocolWriteKeyError{id});
        return std::nullopt;
      case ErrorCode::kWriteError:
        report(ProtocolWriteError{id});
        return std::nullopt;
      case ErrorCode::kQuotaError:
        report(ProtocolQuotaError{id});
        return std::nullopt;
      case ErrorCode::kSyncError:
        report(ProtocolSyncError{id});
        return std::nullopt;
    }
  }
  // Messages are parsed before the owner lookup, so a malformed frame is reported even for an
  // owner not in use.
  auto messages = reader.messages();
  if (!messages) return invalid(messages.error());

  const auto owner = owners_.find(id);
  // A message for an owner this device does not use is ignored.
  if (owner == owners_.end()) return std::nullopt;

  // Every message is decrypted before anything is written. The first failure abandons the whole
  // batch and ends the exchange, so a batch is stored entirely or not at all.
  if (!messages->empty()) {
    std::vector<ReceivedChange> batch;
    batch.reserve(messages->size());
    for (const ProtocolEntry& entry : *messages) {
      auto change = decrypt_change(owner->second.encryption_key.view(), entry.timestamp, entry.change);
      if (!change) {
        report(change.error());
        complete(id);
        return std::nullopt;
      }
      // The dereference holds because decrypt_change already checked that this timestamp decodes
      // and matches the sealed one.
      batch.push_back({*store::timestamp_from_bytes(entry.timestamp), std::move(*change)});
    }
    if (auto stored = storage_.write_received(id, batch); !stored) {
      report(stored.error());
      complete(id);
      return std::nullopt;
    }
    // The mark is set only after a successful write; on_receive fires once per frame that brought
    // changes.
    has_data_[id] = true;
    if (callbacks_.on_receive) callbacks_.on_receive();
  }

  // Broadcasts are never answered and never end an exchange.
  if (header->type == MessageType::kBroadcast) return std::nullopt;
  // A read-only owner cannot send a Request with a write key, so the exchange ends after storing
  // what arrived.
  const auto key = write_key_of(owner->second);
  if (!key) {
    complete(id);
    return std::nullopt;
  }
  // Ranges follow the messages on the wire, so they are read only after the messages.
  const auto ranges = reader.ranges();
  if (!ranges) return invalid(ranges.error());
  // No ranges means the relay has nothing left to compare.
  if (ranges->empty()) {
    complete(id);
    return std::nullopt;
  }

  MessageBuilder reply(request_header(id, key, SubscriptionFlag::kNone), limits_);
  const ByteView encryption_key = owner->second.encryption_key.view();
  // Supplies the changes the relay lacks: each is read from storage and freshly encrypted. A
  // timestamp in the index with no stored row is an invariant failure.
  const MessageSource source = [&](const store::TimestampBytes& t) -> tl::expected<Bytes, SyncError> {
    auto change = storage_.read_change(id, t);
    if (!change) return tl::unexpected(SyncError(change.error()));
    if (!*change) {
      return tl::unexpected(SyncError(StorageError{store::error_to_json(
          store::InvariantError{std::string(store::kEveryTimestampMustHaveRows)})}));
    }
    return encrypt_change(encryption_key, t, **change);
  };
  // reconcile compares the relay's ranges with the local index and adds messages and finer ranges
  // to the reply.
  if (auto reconciled = reconcile(storage_.timestamp_index(), id.bytes(), *ranges, source, reply); !reconciled) {
    report(reconciled.error());
    complete(id);
    return std::nullopt;
  }
  // An empty reply would only cost a round trip, so the exchange ends here.
  if (!reply.has_messages() && !reply.has_ranges()) {
    complete(id);
    return std::nullopt;
  }
  Bytes out = reply.build();
  // The relay answers only requests with ranges: a reply that carries just
  // the changes it lacked ends the exchange as surely as no reply does.
  if (!reply.has_ranges()) complete(id);
  return out;
}

}  // namespace jb::sync
