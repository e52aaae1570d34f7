// Devices with the real store engine (each its own database file) and the
// real sync client, through one real relay over loopback WebSockets.

#include <gtest/gtest.h>

#include <random>
#include <thread>

#include "native/crypto/random.h"
#include "native/relay/test_relay.h"
#include "native/store/engine/store.h"
#include "native/store/sync/store_sync_storage.h"
#include "native/store/sync/sync_client.h"
#include "native/store/sync/sync_test_util.h"
#include "native/store/sync/test_store_thread.h"
#include "native/test/temp_dir.h"

namespace jb::relay {
namespace {

using namespace std::chrono_literals;
using sync::SyncClient;
using sync::SyncOwner;
using testing::Relay;

store::DbSchema note_schema() { return {{{"note", {"content", "pinned"}}}, {}}; }

// The key of every test database: what a device's key store would return.
store::DatabaseKeySource fixed_key() {
  const auto key = [] { return host::DatabaseKey{crypto::SecretBytes(Bytes(32, 0x5a))}; };
  return {[key](const std::filesystem::path&) -> tl::expected<std::optional<host::DatabaseKey>, std::string> {
            return std::optional<host::DatabaseKey>(key());
          },
          [key](const std::filesystem::path&) -> tl::expected<host::DatabaseKey, std::string> { return key(); }};
}

// What a device holds for an owner; equal on devices that converged.
struct Snapshot {
  std::vector<store::Row> notes;
  std::vector<store::Row> log;
  store::Fingerprint fingerprint{};
  std::size_t size = 0;
  bool operator==(const Snapshot&) const = default;
};

// One device: a store over its own database file and the sync client,
// both on a store thread of its own, wired as the store worker wires them.
class Device {
 public:
  Device(const std::filesystem::path& dir, const std::string& url) {
    store_.run([&] {
      store::StoreOptions options;
      options.data_dir = dir;
      options.keys = fixed_key();
      engine_ = store::Store::start(std::move(options), note_schema()).value();
      storage_ = std::make_unique<sync::StoreSyncStorage>(*engine_);
      sync::SyncClientCallbacks callbacks;
      callbacks.protocol.on_error = [this](const sync::SyncError& e) { errors.push_back(sync::sync_error_to_json(e)); };
      callbacks.protocol.on_receive = [this] { ++receives; };
      callbacks.protocol.on_sync_complete = [this](const store::OwnerId&, bool has_data) {
        completions.push_back(has_data);
      };
      callbacks.on_sync_error = [this](const sync::SyncError&) { ++connection_errors; };
      sync::SyncClientOptions options_sync;
      options_sync.transports = {url};
      options_sync.connection.retry_unit = 10ms;
      client_ = std::make_unique<SyncClient>(*storage_, callbacks, [this](auto task) { store_.post(std::move(task)); },
                                             options_sync);
      engine_->set_local_changes_sink([this](const store::OwnerId& owner, std::span<const store::StampedChange> s) {
        std::vector<std::pair<store::Timestamp, store::DbChange>> changes;
        for (const auto& change : s) changes.emplace_back(change.timestamp, change.change);
        client_->send_local_changes(owner, changes);
      });
      return 0;
    });
  }
  ~Device() {
    store_.run([&] {
      client_.reset();
      storage_.reset();
      engine_.reset();
      return 0;
    });
  }

  template <class F>
  auto run(F f) {
    return store_.run(std::move(f));
  }
  template <class F>
  bool wait_for(F f, std::chrono::milliseconds timeout = 30s) {
    return store_.wait_for(std::move(f), timeout);
  }

  void use(bool use, const SyncOwner& owner) {
    run([&] {
      client_->use_owner(use, owner);
      return 0;
    });
  }
  // Applies local changes in one request, as a mutation of the page would.
  void apply(const SyncOwner& owner, const std::vector<store::DbChange>& changes) {
    run([&] {
      std::vector<store::LocalChange> local;
      for (const auto& change : changes) local.push_back({change, owner.id});
      const auto applied = engine_->apply_local_changes(local);
      EXPECT_TRUE(applied.has_value()) << store::error_text(applied.error());
      return 0;
    });
  }
  Snapshot snapshot(const SyncOwner& owner) {
    return run([&] {
      Snapshot s;
      s.notes = engine_->database().read("select * from note order by ownerId, id").value();
      s.log = engine_->database()
                  .read("select ownerId, \"table\", id, \"column\", timestamp, value from store_history "
                        "order by timestamp, \"column\"")
                  .value();
      auto& index = engine_->timestamp_index();
      s.size = index.size(owner.id.bytes()).value();
      s.fingerprint = index.fingerprint(owner.id.bytes(), 0, s.size).value();
      return s;
    });
  }
  std::size_t size(const SyncOwner& owner) {
    return run([&] { return engine_->timestamp_index().size(owner.id.bytes()).value(); });
  }
  bool is_open(const std::string& url) {
    return run([&] { return client_->is_open(url); });
  }

  // Touched only on the store thread.
  std::vector<nlohmann::json> errors;
  std::vector<bool> completions;
  int receives = 0;
  int connection_errors = 0;

 private:
  sync::testing::TestStoreThread store_;
  std::unique_ptr<store::Store> engine_;
  std::unique_ptr<sync::StoreSyncStorage> storage_;
  std::unique_ptr<SyncClient> client_;
};

// Inserts new rows, updates and deletes rows that any device may know.
std::vector<store::DbChange> random_changes(std::mt19937_64& random, std::vector<store::Id>& rows, std::size_t count,
                                            std::size_t content_size = 16) {
  std::vector<store::DbChange> changes;
  for (std::size_t i = 0; i < count; ++i) {
    store::DbChange change;
    if (!sync::testing::pick_note_row(random, rows, change) && random() % 4 == 0) change.is_delete = random() % 3 != 0;
    std::string content = "text " + std::to_string(random() % 100000) + " ";
    content.resize(content_size, 'x');
    change.values = {{"content", content}};
    if (random() % 3 == 0) change.values.emplace_back("pinned", std::int64_t(random() % 2));
    changes.push_back(std::move(change));
  }
  return changes;
}

// Polls `condition` on the test thread (it may call into devices).
template <class F>
bool eventually(F condition, std::chrono::milliseconds timeout = 30s) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// Waits until every device holds what the first one holds.
bool converged(std::vector<std::unique_ptr<Device>>& devices, const SyncOwner& owner,
               std::chrono::milliseconds timeout = 60s) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    const Snapshot first = devices[0]->snapshot(owner);
    bool same = true;
    for (auto& device : devices) same = same && device->snapshot(owner) == first;
    if (same) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

TEST(EngineLoopback, ThreeEnginesWithOfflineSpellsEndWithIdenticalRowsLogsAndFingerprints) {
  test::TempDir dir;
  Relay relay(dir.path() / "relay.db");
  const SyncOwner owner = sync::testing::random_owner();
  std::vector<std::unique_ptr<Device>> devices;
  for (int d = 0; d < 3; ++d) {
    devices.push_back(std::make_unique<Device>(dir.path() / ("device" + std::to_string(d)), relay.url()));
  }
  std::mt19937_64 random(42);
  std::vector<store::Id> rows;
  std::vector<bool> online(3, false);
  for (int round = 0; round < 12; ++round) {
    for (std::size_t d = 0; d < 3; ++d) {
      // Devices go offline and come back now and then.
      const bool want_online = random() % 3 != 0;
      if (want_online != online[d]) devices[d]->use(want_online, owner);
      online[d] = want_online;
      devices[d]->apply(owner, random_changes(random, rows, random() % 20));
    }
    std::this_thread::sleep_for(20ms);
  }
  for (std::size_t d = 0; d < 3; ++d) {
    if (!online[d]) devices[d]->use(true, owner);
  }
  ASSERT_TRUE(converged(devices, owner));
  const Snapshot result = devices[0]->snapshot(owner);
  EXPECT_GT(result.size, 100u);
  EXPECT_GT(result.notes.size(), 20u);
  for (auto& device : devices) {
    EXPECT_TRUE(device->run([&] { return device->errors; }).empty());
  }
}

TEST(EngineLoopback, EnginesWithIdenticalSetsFinishWithoutData) {
  test::TempDir dir;
  Relay relay(dir.path() / "relay.db");
  const SyncOwner owner = sync::testing::random_owner();
  std::vector<std::unique_ptr<Device>> devices;
  devices.push_back(std::make_unique<Device>(dir.path() / "a", relay.url()));
  devices.push_back(std::make_unique<Device>(dir.path() / "b", relay.url()));
  Device& a = *devices[0];
  Device& b = *devices[1];
  std::mt19937_64 random(1);
  std::vector<store::Id> rows;
  a.use(true, owner);
  ASSERT_TRUE(a.wait_for([&] { return a.completions.size() == 1; }));
  a.apply(owner, random_changes(random, rows, 2000));
  b.use(true, owner);
  ASSERT_TRUE(converged(devices, owner));
  ASSERT_TRUE(b.wait_for([&] { return !b.completions.empty(); }));
  EXPECT_EQ(b.run([&] { return b.completions.back(); }), true);

  // Both sets are now the relay's set: a new exchange ends at the relay's
  // first reply, and nothing arrives.
  const int receives_a = a.run([&] { return a.receives; });
  const int receives_b = b.run([&] { return b.receives; });
  for (Device* device : {&a, &b}) {
    const std::size_t before = device->run([&] { return device->completions.size(); });
    device->use(true, owner);  // using it again starts a full exchange
    ASSERT_TRUE(device->wait_for([&] { return device->completions.size() == before + 1; }));
    EXPECT_EQ(device->run([&] { return device->completions.back(); }), false);
  }
  EXPECT_EQ(a.run([&] { return a.receives; }), receives_a);
  EXPECT_EQ(b.run([&] { return b.receives; }), receives_b);
  EXPECT_EQ(a.snapshot(owner), b.snapshot(owner));
}

TEST(EngineLoopback, ARelayRestartedInTheMiddleOfASyncLosesNothing) {
  test::TempDir dir;
  Relay relay(dir.path() / "relay.db");
  const SyncOwner owner = sync::testing::random_owner();
  std::vector<std::unique_ptr<Device>> devices;
  devices.push_back(std::make_unique<Device>(dir.path() / "a", relay.url()));
  Device& a = *devices[0];
  std::mt19937_64 random(2);
  std::vector<store::Id> rows;
  // About 2.5 MB of encrypted changes: several exchanges of at most 1 MB.
  constexpr std::size_t kBacklog = 12'000;
  a.apply(owner, random_changes(random, rows, kBacklog, 150));
  a.use(true, owner);
  // Stop as soon as the connection is up: the upload has begun, not ended.
  ASSERT_TRUE(eventually([&] { return a.is_open(relay.url()); }));
  relay.stop();
  {
    auto stored = RelayStore::open(dir.path() / "relay.db", std::nullopt).value();
    EXPECT_LT(stored->index().size(owner.id.bytes()).value(), kBacklog);
  }
  // A change made while the relay is away goes out with the next exchange.
  a.apply(owner, random_changes(random, rows, 1));
  ASSERT_TRUE(a.wait_for([&] { return a.connection_errors > 0; }));
  relay.start();
  ASSERT_TRUE(a.wait_for([&] { return !a.completions.empty(); }, 120s));

  devices.push_back(std::make_unique<Device>(dir.path() / "b", relay.url()));
  Device& b = *devices[1];
  b.use(true, owner);
  ASSERT_TRUE(eventually([&] { return b.size(owner) == kBacklog + 1; }, 120s));
  ASSERT_TRUE(converged(devices, owner));
  EXPECT_TRUE(a.run([&] { return a.errors; }).empty());
  EXPECT_TRUE(b.run([&] { return b.errors; }).empty());
}

}  // namespace
}  // namespace jb::relay
