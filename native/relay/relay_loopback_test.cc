// Devices with the real sync client (connections, retries, linger) against
// a real relay over loopback WebSockets.

#include <gtest/gtest.h>

#include <random>
#include <thread>

#include "native/crypto/random.h"
#include "native/relay/relay_server.h"
#include "native/relay/test_certificate.h"
#include "native/relay/test_relay.h"
#include "native/store/sync/fake_sync_storage.h"
#include "native/store/sync/sync_client.h"
#include "native/store/sync/sync_test_util.h"
#include "native/store/sync/test_store_thread.h"
#include "native/test/temp_dir.h"

namespace jb::relay {
namespace {

using namespace std::chrono_literals;
using sync::SyncClient;
using sync::SyncOwner;
using sync::testing::FakeSyncStorage;
using sync::testing::TestStoreThread;
using testing::Relay;

// One device: its storage and sync client on a store thread of its own.
class Device {
 public:
  // Builds the client inside the store thread; retry_unit is set to 10 ms whatever the caller
  // passed, keeping reconnect waits short.
  Device(const std::string& url, sync::ConnectionOptions connection = {}) {
    store_.run([&] {
      sync::SyncClientCallbacks callbacks;
      // Each callback only appends or counts; tests read these fields through run or wait_for so
      // the reads happen on the store thread too.
      callbacks.protocol.on_error = [this](const sync::SyncError& e) { errors.push_back(sync::sync_error_to_json(e)); };
      callbacks.protocol.on_receive = [this] { ++receives; };
      callbacks.protocol.on_sync_complete = [this](const store::OwnerId&, bool has_data) {
        completions.push_back(has_data);
      };
      callbacks.on_sync_error = [this](const sync::SyncError&) { ++connection_errors; };
      sync::SyncClientOptions options;
      options.transports = {url};
      connection.retry_unit = 10ms;
      options.connection = connection;
      // Work the client posts goes onto this device's store thread, the same thread run and
      // wait_for use.
      client_ = std::make_unique<SyncClient>(storage, callbacks, [this](auto task) { store_.post(std::move(task)); },
                                             options);
      return 0;
    });
  }
  ~Device() {
    store_.run([&] {
      // The client is destroyed on the store thread it was built on rather than by member
      // destruction on the test thread.
      client_.reset();
      return 0;
    });
  }

  template <class F>
  auto run(F f) {
    return store_.run(std::move(f));
  }
  template <class F>
  bool wait_for(F f, std::chrono::milliseconds timeout = 20s) {
    return store_.wait_for(std::move(f), timeout);
  }

  // Records changes locally and sends them, as the engine does after applying.
  void change(const SyncOwner& owner, std::vector<std::pair<store::Timestamp, store::DbChange>> changes) {
    run([&] {
      // Storage holds the changes before the client is told, so an exchange it starts can already
      // find them.
      for (const auto& [t, c] : changes) storage.record(owner.id, t, c);
      client_->send_local_changes(owner.id, changes);
      return 0;
    });
  }

  SyncClient& client() { return *client_; }

  // Touched only on the store thread.
  FakeSyncStorage storage;
  std::vector<nlohmann::json> errors;
  std::vector<bool> completions;
  int receives = 0;
  int connection_errors = 0;

 private:
  TestStoreThread store_;
  std::unique_ptr<SyncClient> client_;
};

// Builds one content change for a row chosen by pick_note_row; when that call returns false, one
// change in four becomes a delete.
store::DbChange random_change(std::mt19937_64& random, std::vector<store::Id>& rows) {
  store::DbChange change;
  if (!sync::testing::pick_note_row(random, rows, change) && random() % 4 == 0) change.is_delete = true;
  change.values = {{"content", "text " + std::to_string(random() % 100000)}};
  return change;
}

// Three devices make random changes over 12 rounds while going on and offline, then must end with
// the same changes and the same timestamp-index fingerprint, with no protocol errors.
TEST(RelayLoopback, ThreeDevicesWithOfflineSpellsConverge) {
  test::TempDir dir;
  Relay relay(dir.path() / "relay.db");
  const SyncOwner owner = sync::testing::random_owner();
  std::vector<std::unique_ptr<Device>> devices;
  for (std::uint8_t node = 1; node <= 3; ++node) devices.push_back(std::make_unique<Device>(relay.url()));
  std::mt19937_64 random(42);
  std::vector<store::Id> rows;
  // Millisecond counter shared by all devices and incremented per change, so every timestamp in
  // the test is distinct and increasing.
  std::int64_t millis = 1'700'000'000'000;
  std::vector<bool> online(3, false);

  for (int round = 0; round < 12; ++round) {
    for (std::size_t d = 0; d < 3; ++d) {
      // Devices go offline and come back now and then.
      const bool want_online = round == 11 || random() % 3 != 0;
      if (want_online != online[d]) {
        devices[d]->run([&] {
          devices[d]->client().use_owner(want_online, owner);
          return 0;
        });
        online[d] = want_online;
      }
      std::vector<std::pair<store::Timestamp, store::DbChange>> batch;
      // Zero to nineteen changes per device per round; an empty batch is still passed to change.
      for (std::size_t i = random() % 20; i > 0; --i) {
        std::array<std::uint8_t, 8> node{};
        // All eight node bytes are d + 1, so each device's timestamps carry a node id of its own:
        // 1s for the first, 3s for the third.
        node.fill(static_cast<std::uint8_t>(d + 1));
        batch.emplace_back(store::Timestamp{++millis, 0, store::NodeId(node)}, random_change(random, rows));
      }
      devices[d]->change(owner, batch);
    }
    std::this_thread::sleep_for(20ms);
  }
  // Every device now online: each reconnect reconciled; one more round each settles it.
  for (auto& device : devices) {
    device->run([&] {
      device->client().use_owner(true, owner);
      return 0;
    });
  }
  const auto reference = [&] { return devices[0]->run([&] { return devices[0]->storage.changes(owner.id); }); };
  // Polls up to 200 times at 50 ms, about 10 s, for all devices to hold what the first holds; any
  // difference left is reported by the EXPECTs below.
  for (int attempt = 0; attempt < 200; ++attempt) {
    const auto a = reference();
    bool same = true;
    for (auto& device : devices) same = same && device->run([&] { return device->storage.changes(owner.id); }) == a;
    if (same) break;
    std::this_thread::sleep_for(50ms);
  }
  const auto a = reference();
  // More than 50 changes must be present, so agreeing on a near-empty set does not pass.
  EXPECT_GT(a.size(), 50u);
  for (auto& device : devices) {
    EXPECT_EQ(device->run([&] { return device->storage.changes(owner.id); }), a);
    EXPECT_TRUE(device->run([&] { return device->errors.empty(); }));
    // Each fingerprint spans the device's whole index, from 0 to its size, and must equal the
    // first device's.
    const auto fingerprint = device->run([&] {
      auto& index = device->storage.timestamp_index();
      return index.fingerprint(owner.id.bytes(), 0, index.size(owner.id.bytes()).value()).value();
    });
    EXPECT_EQ(fingerprint, devices[0]->run([&] {
      auto& index = devices[0]->storage.timestamp_index();
      return index.fingerprint(owner.id.bytes(), 0, index.size(owner.id.bytes()).value()).value();
    }));
  }
}

// a only sends its 2000 changes and b records the same ones before using the owner, so once the
// relay has them every exchange ends without data.
TEST(RelayLoopback, IdenticalDevicesFinishAfterTheFirstReplyWithoutData) {
  test::TempDir dir;
  Relay relay(dir.path() / "relay.db");
  const SyncOwner owner = sync::testing::random_owner();
  Device a(relay.url()), b(relay.url());
  std::vector<std::pair<store::Timestamp, store::DbChange>> changes;
  std::mt19937_64 random(1);
  std::vector<store::Id> rows;
  // Timestamps 1000 to 2999 with an empty node id, identical on both devices.
  for (int i = 0; i < 2000; ++i) changes.emplace_back(store::Timestamp{1000 + i, 0, {}}, random_change(random, rows));
  a.change(owner, changes);
  b.run([&] {
    for (const auto& [t, c] : changes) b.storage.record(owner.id, t, c);
    b.client().use_owner(true, owner);
    return 0;
  });
  ASSERT_TRUE(b.wait_for([&] { return b.completions.size() == 1; }));
  // b's exchange ended with the changes the relay lacked, unanswered; its
  // next one is answered only once the relay has stored them.
  b.run([&] {
    b.client().use_owner(true, owner);
    return 0;
  });
  ASSERT_TRUE(b.wait_for([&] { return b.completions.size() == 2; }));
  EXPECT_EQ(b.run([&] { return b.completions; }), (std::vector<bool>{false, false}));
  a.run([&] {
    a.client().use_owner(true, owner);
    return 0;
  });
  ASSERT_TRUE(a.wait_for([&] { return !a.completions.empty(); }));
  EXPECT_EQ(a.run([&] { return a.completions; }), std::vector<bool>{false});
  // a received nothing: every change the relay holds came from a.
  EXPECT_EQ(a.run([&] { return a.receives; }), 0);
}

// 20,000 changes start uploading, the relay is stopped once the connection opens, one change is
// made offline, and after the restart a new device must receive all 20,001, equal to a's.
TEST(RelayLoopback, ARelayRestartedMidSyncLosesNothing) {
  test::TempDir dir;
  Relay relay(dir.path() / "relay.db");
  const SyncOwner owner = sync::testing::random_owner();
  Device a(relay.url());
  std::vector<std::pair<store::Timestamp, store::DbChange>> changes;
  std::mt19937_64 random(2);
  std::vector<store::Id> rows;
  for (int i = 0; i < 20'000; ++i) changes.emplace_back(store::Timestamp{1000 + i, 0, {}}, random_change(random, rows));
  a.run([&] {
    for (const auto& [t, c] : changes) a.storage.record(owner.id, t, c);
    a.client().use_owner(true, owner);
    return 0;
  });
  // Waiting only for the open connection stops the relay while the large upload is still under
  // way.
  ASSERT_TRUE(a.wait_for([&] { return a.client().is_open(relay.url()); }));
  relay.stop();
  // A change made while the relay is away goes out with the next reconciliation.
  a.change(owner, {{store::Timestamp{999'999, 0, {}}, random_change(random, rows)}});
  // A connection error shows the client noticed the relay was gone before it restarts.
  ASSERT_TRUE(a.wait_for([&] { return a.connection_errors > 0; }));
  relay.start();
  ASSERT_TRUE(a.wait_for([&] { return !a.completions.empty() && a.client().is_open(relay.url()); }));

  Device b(relay.url());
  b.run([&] {
    b.client().use_owner(true, owner);
    return 0;
  });
  // 20,001 is the backlog plus the one offline change; the 60 s timeout covers downloading them.
  ASSERT_TRUE(b.wait_for([&] { return b.storage.changes(owner.id).size() == 20'001; }, 60s));
  EXPECT_EQ(b.run([&] { return b.storage.changes(owner.id); }), a.run([&] { return a.storage.changes(owner.id); }));
}

// Dropping and taking back the owner at once keeps the one connection; dropping it for good closes
// it within 2 s without any connection error.
TEST(RelayLoopback, AnOwnerBackWithinTheLingerKeepsTheConnection) {
  test::TempDir dir;
  Relay relay(dir.path() / "relay.db");
  const SyncOwner owner = sync::testing::random_owner();
  Device a(relay.url());
  a.run([&] {
    a.client().use_owner(true, owner);
    return 0;
  });
  ASSERT_TRUE(a.wait_for([&] { return a.completions.size() == 1; }));
  a.run([&] {
    a.client().use_owner(false, owner);
    a.client().use_owner(true, owner);  // at once: the open connection is reused and asked again
    // Checked in the same task as the two use_owner calls, so no other store-thread work runs in
    // between.
    EXPECT_EQ(a.client().connection_count(), 1u);
    EXPECT_TRUE(a.client().is_open(relay.url()));
    return 0;
  });
  ASSERT_TRUE(a.wait_for([&] { return a.completions.size() == 2; }));
  a.run([&] {
    a.client().use_owner(false, owner);
    return 0;
  });
  ASSERT_TRUE(a.wait_for([&] { return a.client().connection_count() == 0; }, 2s));
  EXPECT_EQ(a.run([&] { return a.connection_errors; }), 0);
}

TEST(RelayLoopback, SecureRelayIsTrustedOnlyThroughItsCertificate) {
  test::TempDir dir;
  testing::CertificateFiles files;
  ASSERT_TRUE(testing::write_self_signed(dir.path(), files));
  ServerOptions options;
  options.certificate_chain = files.certificate;
  options.private_key = files.private_key;
  Relay relay(dir.path() / "relay.db", options);
  ASSERT_EQ(relay.url().substr(0, 6), "wss://");
  const SyncOwner owner = sync::testing::random_owner();

  sync::ConnectionOptions trusting;
  trusting.extra_ca_file = files.certificate;
  Device trusted(relay.url(), trusting);
  trusted.run([&] {
    trusted.client().use_owner(true, owner);
    return 0;
  });
  ASSERT_TRUE(trusted.wait_for([&] { return trusted.completions.size() == 1; }));

  Device stranger(relay.url());  // the system store does not know this certificate
  stranger.run([&] {
    stranger.client().use_owner(true, owner);
    return 0;
  });
  // Two errors show the client retried and failed again rather than stopping after one attempt.
  ASSERT_TRUE(stranger.wait_for([&] { return stranger.connection_errors >= 2; }));
  EXPECT_TRUE(stranger.run([&] { return stranger.completions.empty(); }));
}

}  // namespace
}  // namespace jb::relay
