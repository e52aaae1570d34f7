/*
 * Keeps one relay connection per URL, shared by every owner that uses it, and routes sync frames
 * between those connections and a DeviceProtocol. Network events are reposted to the store thread
 * through on_store, which drops them once the state is gone or disposed. Each event carries its
 * slot's id, so a replaced connection's late events are ignored. An open connection sends an
 * initial request per owner and answers frames through the protocol. An owner leaving sends an
 * unsubscribe, and a slot with no owners closes after options.linger unless an owner joins first.
 */
#include "native/store/sync/sync_client.h"

#include <map>
#include <set>

namespace jb::sync {

struct SyncClient::State : std::enable_shared_from_this<SyncClient::State> {
  struct Slot {
    std::uint64_t id = 0;  // tells a replaced connection's late events apart
    std::shared_ptr<RelayConnection> connection;
    bool open = false;
    std::set<store::OwnerId> owners;
    std::uint64_t linger = 0;  // bumped by every join and leave
  };

  // protocol is declared after callbacks and options, so it is built from the members that were
  // already moved in, not from the moved-from arguments.
  State(SyncStorage& storage, SyncClientCallbacks cb, StorePoster p, SyncClientOptions o)
      : callbacks(std::move(cb)), post(std::move(p)), options(std::move(o)),
        protocol(storage, callbacks.protocol, options.limits) {}

  SyncClientCallbacks callbacks;
  StorePoster post;
  SyncClientOptions options;
  DeviceProtocol protocol;
  std::map<std::string, Slot> slots;
  std::map<store::OwnerId, std::vector<std::string>> owner_transports;
  std::uint64_t next_slot = 1;
  bool disposed = false;
  // Last member: destroyed first, so the network thread stops before the
  // rest of the state goes away.
  std::unique_ptr<NetworkThread> network = std::make_unique<NetworkThread>();

  void sync_error(const std::string& url) {
    if (callbacks.on_sync_error) callbacks.on_sync_error(SyncConnectionError{url});
  }

  // Runs `task` on the store thread if this state still exists then.
  template <class F>
  void on_store(F task) {
    // weak_from_this works because State is only created through make_shared; tasks run after
    // SyncClient is gone or disposed are dropped.
    post([weak = weak_from_this(), task = std::move(task)]() mutable {
      if (auto self = weak.lock(); self && !self->disposed) task(*self);
    });
  }

  // Returns null once the URL's slot is erased or replaced by one with a newer id.
  Slot* slot(const std::string& url, std::uint64_t id) {
    const auto found = slots.find(url);
    return found != slots.end() && found->second.id == id ? &found->second : nullptr;
  }

  Slot* join(const std::string& url) {
    // An existing slot is reused whether or not it is open yet.
    if (auto found = slots.find(url); found != slots.end()) return &found->second;
    const auto parsed = parse_relay_url(url);
    // A URL that cannot be parsed reports a sync error and creates no slot; callers skip it.
    if (!parsed) {
      sync_error(url);
      return nullptr;
    }
    Slot& created = slots[url];
    // Ids start at 1 and only grow, so a stale event's id never matches a later slot.
    created.id = next_slot++;
    const std::uint64_t id = created.id;
    ConnectionEvents events;
    events.on_open = [this, url, id] { on_store([url, id](State& s) { s.opened(url, id); }); };
    events.on_frame = [this, url, id](Bytes frame) {
      on_store([url, id, frame = std::move(frame)](State& s) { s.received(url, id, frame); });
    };
    events.on_error = [this, url, id](const std::string& kind) {
      on_store([url, id, kind](State& s) { s.failed(url, id, kind); });
    };
    created.connection = network->connect(*parsed, options.connection, std::move(events));
    return &created;
  }

  void opened(const std::string& url, std::uint64_t id) {
    Slot* s = slot(url, id);
    if (!s) return;
    s->open = true;
    // Owners that joined before the connection opened get their initial request here;
    // initial_request may yield nothing.
    for (const store::OwnerId& owner : s->owners) {
      if (auto request = protocol.initial_request(owner)) s->connection->send(std::move(*request));
    }
  }

  void received(const std::string& url, std::uint64_t id, const Bytes& frame) {
    // Frames from a stale or removed slot are dropped before the protocol sees them.
    if (!slot(url, id)) return;
    auto reply = protocol.handle_frame(frame);
    // The handler may have run callbacks that changed the slots.
    Slot* s = slot(url, id);
    if (reply && s && s->open) s->connection->send(std::move(*reply));
  }

  void failed(const std::string& url, std::uint64_t id, const std::string& kind) {
    Slot* s = slot(url, id);
    if (!s) return;
    // A WebSocketConnectionError keeps the slot marked open; any other kind marks it closed. Every
    // kind reports a sync error.
    if (kind != "WebSocketConnectionError") s->open = false;
    sync_error(url);
  }

  void leave(const std::string& url, const store::OwnerId& owner) {
    const auto found = slots.find(url);
    if (found == slots.end()) return;
    Slot& s = found->second;
    // Leaving a URL the owner never joined does nothing, so repeated leaves are harmless.
    if (!s.owners.erase(owner)) return;
    if (s.open) s.connection->send(DeviceProtocol::unsubscribe_request(owner));
    if (!s.owners.empty()) return;
    // Every join and leave bumps linger, so the delayed close acts only if nothing changed
    // meanwhile. For example, a leave sets linger to 3, then a join (4) and a leave (5) follow;
    // the first timer sees 5 ≠ 3 and returns, and only the second closes the slot.
    const std::uint64_t generation = ++s.linger;
    const std::uint64_t id = s.id;
    network->after(options.linger, [this, url, id, generation] {
      on_store([url, id, generation](State& st) {
        Slot* unused = st.slot(url, id);
        if (!unused || !unused->owners.empty() || unused->linger != generation) return;
        unused->connection->dispose();
        st.slots.erase(url);
      });
    });
  }

  void dispose() {
    if (disposed) return;
    // Connections are disposed and owners stopped before disposed is set; later calls and queued
    // tasks then do nothing.
    for (auto& [url, s] : slots) s.connection->dispose();
    slots.clear();
    for (const auto& [owner, transports] : owner_transports) protocol.stop_owner(owner);
    owner_transports.clear();
    disposed = true;
  }
};

SyncClient::SyncClient(SyncStorage& storage, SyncClientCallbacks callbacks, StorePoster post,
                       SyncClientOptions options)
    : state_(std::make_shared<State>(storage, std::move(callbacks), std::move(post), std::move(options))) {}

// Disposing here makes tasks still queued on the store thread see disposed and skip.
SyncClient::~SyncClient() { dispose(); }

void SyncClient::use_owner(bool use, const SyncOwner& owner, std::optional<std::vector<std::string>> transports) {
  State& s = *state_;
  if (s.disposed) return;
  if (!use) {
    const auto found = s.owner_transports.find(owner.id);
    if (found == s.owner_transports.end()) return;
    // Every URL the owner used is left before its record is erased and the protocol stops it.
    for (const std::string& url : found->second) s.leave(url, owner.id);
    s.owner_transports.erase(found);
    s.protocol.stop_owner(owner.id);
    return;
  }
  // Using an owner again with other keys or transports starts from scratch.
  if (s.owner_transports.contains(owner.id)) use_owner(false, owner);
  s.protocol.use_owner(owner);
  // Without transports the owner uses options.transports; an empty list gives no connections.
  std::vector<std::string> urls = transports ? std::move(*transports) : s.options.transports;
  for (const std::string& url : urls) {
    State::Slot* slot = s.join(url);
    if (!slot) continue;
    ++slot->linger;  // cancels a pending close
    slot->owners.insert(owner.id);
    // A slot not yet open gets this owner's request from opened() instead.
    if (slot->open) {
      if (auto request = s.protocol.initial_request(owner.id)) slot->connection->send(std::move(*request));
    }
  }
  // Unparsable URLs stay in the list too; leave() later finds no slot for them.
  s.owner_transports[owner.id] = std::move(urls);
}

void SyncClient::send_local_changes(const store::OwnerId& owner,
                                    std::span<const std::pair<store::Timestamp, store::DbChange>> changes) {
  State& s = *state_;
  const auto found = s.owner_transports.find(owner);
  // Changes for an owner not in use, or after dispose, are dropped.
  if (s.disposed || found == s.owner_transports.end()) return;
  // The frame is built once and sent to every open slot of the owner; closed slots are skipped.
  auto frame = s.protocol.local_changes_request(owner, changes);
  if (!frame) return;
  for (const std::string& url : found->second) {
    const auto slot = s.slots.find(url);
    if (slot != s.slots.end() && slot->second.open) slot->second.connection->send(*frame);
  }
}

void SyncClient::dispose() { state_->dispose(); }

bool SyncClient::uses(const store::OwnerId& owner) const {
  return !state_->disposed && state_->owner_transports.contains(owner);
}

// Counts every slot, including those not yet open and those waiting to close.
std::size_t SyncClient::connection_count() const { return state_->slots.size(); }

bool SyncClient::is_open(const std::string& url) const {
  const auto found = state_->slots.find(url);
  return found != state_->slots.end() && found->second.open;
}

}  // namespace jb::sync
