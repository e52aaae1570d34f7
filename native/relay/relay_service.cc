/*
 * Turns one incoming frame into a FrameOutcome: reply frames for the sender, Broadcast frames for
 * the owner's other subscribers, and one log summary. handle_frame wraps handle so an exception
 * becomes a dropped frame. handle checks the header and version, applies the subscription flag,
 * stores any messages through RelayStore and broadcasts what the store reports as written, then
 * reconciles any ranges against the store's index and puts that reply ahead of the broadcasts. The
 * only state is subscriptions_, owner to connection ids, which disconnect and unsubscribing prune.
 */
#include "native/relay/relay_service.h"

#include <exception>

#include "native/store/sync/reconcile.h"

namespace jb::relay {
namespace {

// Only owner, type and error are set; other fields keep ProtocolHeader's defaults. Used for error
// replies and for the reconciliation reply.
sync::ProtocolHeader response_header(const store::OwnerId& owner, sync::ErrorCode code) {
  sync::ProtocolHeader header;
  header.owner_id = owner;
  header.type = sync::MessageType::kResponse;
  header.error = code;
  return header;
}

// The first six characters of the owner's text form keep log lines short without logging the whole
// id.
std::string short_id(const store::OwnerId& owner) { return owner.text().substr(0, 6); }

}  // namespace

RelayService::RelayService(RelayStore& store, sync::SizeLimits limits) : store_(store), limits_(limits) {}

std::size_t RelayService::subscribers(const store::OwnerId& owner) const {
  const auto found = subscriptions_.find(owner);
  return found == subscriptions_.end() ? 0 : found->second.size();
}

void RelayService::disconnect(ConnectionId connection) {
  // Removes the connection from every owner and drops owners left with no subscribers, so no empty
  // set remains; erase returns the next iterator.
  for (auto it = subscriptions_.begin(); it != subscriptions_.end();) {
    it->second.erase(connection);
    it = it->second.empty() ? subscriptions_.erase(it) : std::next(it);
  }
}

Bytes RelayService::error_response(const store::OwnerId& owner, sync::ErrorCode code) const {
  return sync::encode_message(sync::ProtocolMessage{response_header(owner, code), {}, {}});
}

FrameOutcome RelayService::handle_frame(ConnectionId from, ByteView frame) {
  try {
    return handle(from, frame);
  } catch (const std::exception& error) {
    // A broken invariant must not take the relay down with every other
    // connection; the frame is dropped.
    return {{}, std::string("internal error, frame dropped: ") + error.what()};
  }
}

FrameOutcome RelayService::handle(ConnectionId from, ByteView frame) {
  FrameOutcome outcome;
  sync::ProtocolReader reader(frame);
  // Parses only the start of the header, so the version can be checked before a full decode; a
  // frame without even that yields no owner to address a reply to, so it gets none.
  const auto start = reader.start();
  if (!start) {
    outcome.summary = "malformed frame dropped (" + start.error() + ")";
    return outcome;
  }
  const store::OwnerId owner = start->owner_id;
  if (start->version != sync::kProtocolVersion) {
    // Our version in the answer tells the device which side is older.
    outcome.frames.push_back({from, error_response(owner, sync::ErrorCode::kSyncError)});
    outcome.summary = "owner " + short_id(owner) + ": protocol version " + std::to_string(start->version) + " refused";
    return outcome;
  }
  auto message = sync::decode_message(frame);
  if (!message || message->header.type != sync::MessageType::kRequest) {
    outcome.frames.push_back({from, error_response(owner, sync::ErrorCode::kSyncError)});
    outcome.summary = "owner " + short_id(owner) + ": malformed frame (" +
                      (message ? std::string("not a Request") : message.error()) + ")";
    return outcome;
  }

  std::string summary = "owner " + short_id(owner) + ":";
  // The flag takes effect even if the write below is refused.
  switch (message->header.subscription) {
    case sync::SubscriptionFlag::kSubscribe:
      subscriptions_[owner].insert(from);
      summary += " subscribed;";
      break;
    case sync::SubscriptionFlag::kUnsubscribe:
      if (auto found = subscriptions_.find(owner); found != subscriptions_.end()) {
        found->second.erase(from);
        // Same pruning as disconnect, so an owner's set is never left empty.
        if (found->second.empty()) subscriptions_.erase(found);
      }
      summary += " unsubscribed;";
      break;
    case sync::SubscriptionFlag::kNone:
      break;
  }

  if (!message->messages.empty()) {
    auto written = store_.write(owner, message->header.write_key, message->messages);
    if (!written) {
      // WriteKey and Quota refusals get their own codes; kStorage and any other value fall through
      // to kWriteError. On refusal the reply is the error alone, with no broadcast or
      // reconciliation even if ranges were sent.
      const auto [code, name] = [&]() -> std::pair<sync::ErrorCode, const char*> {
        switch (written.error()) {
          case WriteRefusal::kWriteKey:
            return {sync::ErrorCode::kWriteKeyError, "WriteKeyError"};
          case WriteRefusal::kQuota:
            return {sync::ErrorCode::kQuotaError, "QuotaError"};
          case WriteRefusal::kStorage:
            break;
        }
        return {sync::ErrorCode::kWriteError, "WriteError"};
      }();
      outcome.frames.push_back({from, error_response(owner, code)});
      outcome.summary = summary + " write of " + std::to_string(message->messages.size()) + " refused (" + name + ")";
      return outcome;
    }
    summary += " stored " + std::to_string(written->size()) + " of " + std::to_string(message->messages.size()) + ";";
    broadcast(from, owner, *written, outcome);
  }

  if (!message->ranges.empty()) {
    sync::MessageBuilder reply(response_header(owner, sync::ErrorCode::kNoError), limits_);
    const sync::MessageSource source =
        [&](const store::TimestampBytes& t) -> tl::expected<Bytes, sync::SyncError> {
      auto stored = store_.message(owner, t);
      if (!stored || !*stored) {
        return tl::unexpected(sync::SyncError(sync::StorageError{{{"type", "RelayStorageError"}}}));
      }
      return std::move(**stored);
    };
    if (auto reconciled = sync::reconcile(store_.index(), owner.bytes(), message->ranges, source, reply);
        !reconciled) {
      // Inserted at the front so the sender's answer precedes the broadcasts already pushed; the
      // partly filled reply is discarded.
      outcome.frames.insert(outcome.frames.begin(), {from, error_response(owner, sync::ErrorCode::kSyncError)});
      outcome.summary = summary + " reconciliation failed";
      return outcome;
    }
    summary += " answered " + std::to_string(message->ranges.size()) + " ranges with " +
               std::to_string(reply.message().messages.size()) + " messages and " +
               std::to_string(reply.message().ranges.size()) + " ranges";
    // Sent even when empty, since an empty Response ends the device's exchange.
    outcome.frames.insert(outcome.frames.begin(), {from, reply.build()});
  }
  outcome.summary = std::move(summary);
  return outcome;
}

// Packs the added entries into as few Broadcast frames as limits_ allow: when the current builder
// cannot take the next change it is built and a fresh one started. The same frames are then copied
// to every subscriber except the sender, so two frames and three subscribers including the sender
// give four Outgoing entries.
void RelayService::broadcast(ConnectionId from, const store::OwnerId& owner,
                             const std::vector<sync::ProtocolEntry>& added, FrameOutcome& outcome) const {
  const auto found = subscriptions_.find(owner);
  if (added.empty() || found == subscriptions_.end()) return;
  std::vector<Bytes> frames;
  sync::ProtocolHeader header;
  header.owner_id = owner;
  header.type = sync::MessageType::kBroadcast;
  std::optional<sync::MessageBuilder> builder;
  for (const sync::ProtocolEntry& entry : added) {
    if (builder && !builder->can_add_message(entry.change.size())) {
      frames.push_back(builder->build());
      builder.reset();
    }
    if (!builder) builder.emplace(header, limits_);
    // A change too big for any message stays for reconciliation to refuse.
    if (builder->can_add_message(entry.change.size())) builder->add_message(entry.timestamp, entry.change);
  }
  // A builder may hold nothing when entries were skipped as too large, so it is built only if it
  // has messages.
  if (builder && builder->has_messages()) frames.push_back(builder->build());
  for (const ConnectionId to : found->second) {
    if (to == from) continue;
    for (const Bytes& frame : frames) outcome.frames.push_back({to, frame});
  }
}

}  // namespace jb::relay
