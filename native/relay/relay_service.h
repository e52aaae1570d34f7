#pragma once
// The relay's protocol logic, without any I/O: what to answer a frame and
// whom to forward newly stored changes to. Connections are named by ids
// that the server hands out.
//
// For each Request: the subscription flag subscribes or unsubscribes the
// connection to the owner; messages are stored (the first write registers
// the owner's write key, later ones must present it; the quota bounds the
// stored bytes) and forwarded as Broadcasts to the owner's other
// subscribed connections; a Request with ranges is always answered with a
// Response (reconciliation from the relay's side), even an empty one,
// because an empty Response is what ends an exchange at the device. A
// refused write is answered with the error code and nothing else.
//
// Thread: one thread at a time (the relay's I/O thread).

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "native/relay/relay_store.h"
#include "native/store/sync/message_builder.h"

namespace jb::relay {

using ConnectionId = std::uint64_t;

struct Outgoing {
  ConnectionId to = 0;
  Bytes frame;
};

struct FrameOutcome {
  std::vector<Outgoing> frames;  // the reply first, then broadcasts
  // One line for the log: what happened, never a payload or a key.
  std::string summary;
};

class RelayService {
 public:
  // `store` must outlive the service.
  explicit RelayService(RelayStore& store, sync::SizeLimits limits = {});

  FrameOutcome handle_frame(ConnectionId from, ByteView frame);

  // Forgets the connection's subscriptions.
  void disconnect(ConnectionId connection);

  std::size_t subscribers(const store::OwnerId& owner) const;

 private:
  FrameOutcome handle(ConnectionId from, ByteView frame);
  Bytes error_response(const store::OwnerId& owner, sync::ErrorCode code) const;
  void broadcast(ConnectionId from, const store::OwnerId& owner, const std::vector<sync::ProtocolEntry>& added,
                 FrameOutcome& outcome) const;

  RelayStore& store_;
  sync::SizeLimits limits_;
  std::map<store::OwnerId, std::set<ConnectionId>> subscriptions_;
};

}  // namespace jb::relay
