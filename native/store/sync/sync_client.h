#pragma once
// The sync component of the store: owners in use, their relay connections,
// and the protocol between them.
//
//   use_owner(true/false)  start or stop syncing an owner on each of its
//                          transports (the store's list unless the owner
//                          brings its own)
//   send_local_changes     send changes just applied, on every open
//                          connection of the owner
//   dispose                close every connection
//
// One connection per relay address, shared by every owner that uses it.
// Whenever a connection opens (first time or after a reconnect) each of
// its owners sends an initial request, so every opening starts a full
// reconciliation; an owner joining an open connection sends its request at
// once; an owner leaving sends Unsubscribe. A connection nobody uses is
// closed 100 ms later unless an owner comes back in the meantime.
//
// Threads: every method runs on the store thread, and every report
// (SyncCallbacks, on_sync_error) is made there. Network I/O runs on the
// component's own network thread; frames, openings and errors are posted
// to the store thread through `post`, which must accept tasks from any
// thread and run them in order on the store thread for as long as the
// component lives. Destroying the component (on the store thread) closes
// everything and joins the network thread.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "native/store/sync/device_protocol.h"
#include "native/store/sync/network_thread.h"

namespace jb::sync {

using StorePoster = std::function<void(std::function<void()>)>;

struct SyncClientCallbacks {
  SyncCallbacks protocol;  // on_error, on_receive, on_sync_complete
  // {type "SyncConnectionError", url} for every connection failure.
  std::function<void(const SyncError&)> on_sync_error;
};

struct SyncClientOptions {
  std::vector<std::string> transports;  // relay addresses (ws:// or wss://)
  SizeLimits limits;
  ConnectionOptions connection;
  std::chrono::milliseconds linger = std::chrono::milliseconds(100);
};

class SyncClient {
 public:
  // `storage` must outlive the client.
  SyncClient(SyncStorage& storage, SyncClientCallbacks callbacks, StorePoster post, SyncClientOptions options);
  ~SyncClient();
  SyncClient(const SyncClient&) = delete;
  SyncClient& operator=(const SyncClient&) = delete;

  // `transports` replaces the store's list for this owner when given.
  void use_owner(bool use, const SyncOwner& owner, std::optional<std::vector<std::string>> transports = std::nullopt);

  // REQUIRES: timestamps ascending. Does nothing for an owner not in use or
  // without a write key; a connection that is not open sends nothing now
  // (its next opening reconciles everything).
  void send_local_changes(const store::OwnerId& owner,
                          std::span<const std::pair<store::Timestamp, store::DbChange>> changes);

  void dispose();

  // Whether `owner` is in use (and so has its local changes sent).
  bool uses(const store::OwnerId& owner) const;

  // For diagnostics and tests.
  std::size_t connection_count() const;
  bool is_open(const std::string& url) const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace jb::sync
