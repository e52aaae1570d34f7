#include "native/relay/relay_server.h"

#include <gtest/gtest.h>

#include <thread>

#include "native/crypto/random.h"
#include "native/relay/test_client.h"
#include "native/store/sync/device_protocol.h"
#include "native/store/sync/fake_sync_storage.h"

namespace jb::relay {
namespace {

using sync::DeviceProtocol;
using sync::SyncOwner;
using sync::testing::FakeSyncStorage;
using testing::TestClient;

// A relay on a free loopback port, served on its own thread.
class RunningRelay {
 public:
  RunningRelay() : store_(RelayStore::open_in_memory().value()), service_(*store_) {
    ServerOptions options;
    options.port = 0;
    server_ = RelayServer::create(service_, options).value();
    thread_ = std::thread([this] { server_->run(); });
  }
  ~RunningRelay() {
    server_->stop();
    thread_.join();
  }
  std::uint16_t port() const { return server_->port(); }
  RelayStore& store() { return *store_; }

 private:
  std::unique_ptr<RelayStore> store_;
  RelayService service_;
  std::unique_ptr<RelayServer> server_;
  std::thread thread_;
};

store::DbChange note(int n) {
  store::DbChange change;
  change.table = "note";
  change.id = store::Id::random();
  change.values = {{"content", "note " + std::to_string(n)}};
  change.is_insert = true;
  return change;
}

store::Timestamp stamp(std::int64_t millis) { return {millis, 0, store::NodeId({1, 2, 3, 4, 5, 6, 7, 8})}; }

// Runs a device's exchange over the client until the device reports it
// complete; false when the relay stops answering.
bool exchange(TestClient& client, DeviceProtocol& device, int& completions, Bytes first) {
  const int before = completions;
  client.send(first);
  for (int i = 0; i < 100 && completions == before; ++i) {
    const auto frame = client.receive();
    if (!frame) return false;
    if (const auto reply = device.handle_frame(*frame)) client.send(*reply);
  }
  return completions > before;
}

TEST(RelayServer, ServesExchangesAndBroadcastsOverLoopback) {
  RunningRelay relay;
  const SyncOwner owner{store::Id::random(), crypto::random_secret(32), crypto::random_secret(16)};
  FakeSyncStorage storage_a, storage_b;
  int completions_a = 0, completions_b = 0;
  DeviceProtocol a(storage_a, {nullptr, nullptr, [&](const store::OwnerId&, bool) { ++completions_a; }});
  DeviceProtocol b(storage_b, {nullptr, nullptr, [&](const store::OwnerId&, bool) { ++completions_b; }});
  a.use_owner(owner);
  b.use_owner(owner);
  TestClient client_a(relay.port()), client_b(relay.port());

  for (int i = 0; i < 500; ++i) storage_a.record(owner.id, stamp(1000 + i), note(i));
  ASSERT_TRUE(exchange(client_a, a, completions_a, *a.initial_request(owner.id)));
  // a's exchange ended with the changes the relay lacked, unanswered; a
  // second one is answered only after the relay has stored them.
  ASSERT_TRUE(exchange(client_a, a, completions_a, *a.initial_request(owner.id)));
  ASSERT_TRUE(exchange(client_b, b, completions_b, *b.initial_request(owner.id)));
  EXPECT_EQ(storage_b.changes(owner.id), storage_a.changes(owner.id));
  EXPECT_EQ(completions_b, 1);

  // Both are subscribed now: a's next change reaches b as a Broadcast.
  const std::vector<std::pair<store::Timestamp, store::DbChange>> change = {{stamp(9000), note(9000)}};
  storage_a.record(owner.id, change[0].first, change[0].second);
  client_a.send(*a.local_changes_request(owner.id, change));
  const auto broadcast = client_b.receive();
  ASSERT_TRUE(broadcast.has_value());
  EXPECT_FALSE(b.handle_frame(*broadcast).has_value());
  EXPECT_EQ(storage_b.changes(owner.id).size(), 501u);
  EXPECT_FALSE(client_a.receive(std::chrono::milliseconds(200)).has_value());  // the sender hears nothing
}

TEST(RelayServer, SurvivesGarbageAndTextFrames) {
  RunningRelay relay;
  {
    TestClient rude(relay.port());
    rude.send(Bytes{1, 2, 3}, /*binary=*/false);
    rude.send(Bytes{0xff, 0xff, 0xff});
    Bytes addressed(30, 0);
    addressed[0] = 1;
    rude.send(addressed);
    const auto answer = rude.receive();  // the addressed one gets a SyncError
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(sync::decode_message(*answer).value().header.error, sync::ErrorCode::kSyncError);
  }
  // A connection dropped without a close handshake is fine too; the relay still serves.
  const SyncOwner owner{store::Id::random(), crypto::random_secret(32), crypto::random_secret(16)};
  FakeSyncStorage storage;
  int completions = 0;
  DeviceProtocol device(storage, {nullptr, nullptr, [&](const store::OwnerId&, bool) { ++completions; }});
  device.use_owner(owner);
  TestClient client(relay.port());
  EXPECT_TRUE(exchange(client, device, completions, *device.initial_request(owner.id)));
}

}  // namespace
}  // namespace jb::relay
