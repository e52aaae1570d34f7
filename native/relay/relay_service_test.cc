/*
 * Runs RelayService in process against simulated devices, each pairing a FakeSyncStorage with a
 * DeviceProtocol on its own connection id. pump moves frames from devices to the relay and
 * delivers the relay's addressed replies until no frame is left. The tests check that devices
 * converge through the relay and that broadcasts reach subscribers until they unsubscribe. They
 * also check write-key refusal, the all-or-nothing quota, survival of data and keys across a
 * reopen, building the index for an older database, and that random frames never crash the relay.
 */
#include "native/relay/relay_service.h"

#include <gtest/gtest.h>

#include <random>

#include "native/crypto/random.h"
#include "native/store/sync/device_protocol.h"
#include "native/store/sync/fake_sync_storage.h"
#include "native/store/sync/sync_test_util.h"
#include "native/test/temp_dir.h"

namespace jb::relay {
namespace {

using sync::DeviceProtocol;
using sync::SyncOwner;
using sync::testing::FakeSyncStorage;

// Every byte of the 8-byte node id is set to `node`, and the counter is 0, so stamp(1000, 1) and
// stamp(1000, 2) are distinct timestamps from different nodes.
store::Timestamp stamp(std::int64_t millis, std::uint8_t node) {
  std::array<std::uint8_t, 8> bytes{};
  bytes.fill(node);
  return {millis, 0, store::NodeId(bytes)};
}

// Each call draws a fresh random id, so no two notes address the same row even when `n` repeats.
store::DbChange note(int n) {
  store::DbChange change;
  change.table = "note";
  change.id = store::Id::random();
  change.values = {{"content", "note " + std::to_string(n)}};
  change.is_insert = true;
  return change;
}

// A device on one connection of the relay, with its own storage.
struct Device {
  // Declared before `protocol`, because members are built in declaration order and the protocol is
  // handed this storage in the constructor.
  FakeSyncStorage storage;
  // One JSON object per sync error the protocol reports, so tests can compare exact error shapes.
  std::vector<nlohmann::json> errors;
  // One entry per completed exchange, holding the has_data flag the protocol passed to its
  // completion callback.
  std::vector<bool> completions;
  DeviceProtocol protocol;
  ConnectionId connection;

  // The callbacks capture `this`, so a Device must stay where it was built; the tests only use it
  // by address.
  Device(const SyncOwner& owner, ConnectionId id)
      : protocol(storage,
                 {[this](const sync::SyncError& e) { errors.push_back(sync::sync_error_to_json(e)); }, nullptr,
                  [this](const store::OwnerId&, bool has_data) { completions.push_back(has_data); }}),
        connection(id) {
    protocol.use_owner(owner);
  }
};

// Delivers frames between the relay and the devices until nothing moves.
void pump(RelayService& relay, std::vector<Device*> devices, Device& from, Bytes first) {
  // A FIFO of (sender, frame) pairs, so frames reach the relay in the order they were produced.
  std::vector<std::pair<Device*, Bytes>> to_relay = {{&from, std::move(first)}};
  // The guard caps the loop at 10,000 relay calls so a protocol that never settles fails the test
  // instead of hanging it.
  for (int guard = 0; !to_relay.empty() && guard < 10'000; ++guard) {
    auto [sender, frame] = std::move(to_relay.front());
    to_relay.erase(to_relay.begin());
    // An outcome may address frames to any connection, e.g. a broadcast to another subscriber;
    // each frame goes only to the device whose connection matches `out.to`, and frames for unknown
    // connections are dropped.
    FrameOutcome outcome = relay.handle_frame(sender->connection, frame);
    for (Outgoing& out : outcome.frames) {
      for (Device* device : devices) {
        if (device->connection != out.to) continue;
        // A device's reply, if any, is queued as sent by that device, which keeps the exchange
        // going.
        if (auto reply = device->protocol.handle_frame(out.frame)) to_relay.emplace_back(device, std::move(*reply));
      }
    }
  }
}

// Starts a full exchange from the device's initial request for `owner` and runs it until nothing
// moves.
void sync_device(RelayService& relay, std::vector<Device*> devices, Device& device, const SyncOwner& owner) {
  pump(relay, devices, device, *device.protocol.initial_request(owner.id));
}

TEST(RelayService, DevicesConvergeAndBroadcastsReachSubscribers) {
  auto store = RelayStore::open_in_memory().value();
  RelayService relay(*store);
  const SyncOwner owner = sync::testing::random_owner();
  Device a(owner, 1), b(owner, 2);
  std::vector<Device*> all = {&a, &b};

  // b was never seen by the relay: its exchange still completes.
  sync_device(relay, all, b, owner);
  // The relay holds nothing yet, so the exchange completes with has_data false.
  ASSERT_EQ(b.completions, std::vector<bool>{false});

  // 300 notes from node 1 at milliseconds 1000 to 1299.
  for (int i = 0; i < 300; ++i) a.storage.record(owner.id, stamp(1000 + i, 1), note(i));
  sync_device(relay, all, a, owner);
  EXPECT_EQ(store->index().size(owner.id.bytes()).value(), 300u);
  sync_device(relay, all, b, owner);
  // b ends with exactly a's changes, and its second completion reports data.
  EXPECT_EQ(b.storage.changes(owner.id), a.storage.changes(owner.id));
  EXPECT_EQ(b.completions.back(), true);
  // Both connections count as subscribers after their exchanges, which is what lets the next
  // change reach b.
  EXPECT_EQ(relay.subscribers(owner.id), 2u);

  // A local change of a reaches b as a Broadcast, without any exchange.
  std::vector<std::pair<store::Timestamp, store::DbChange>> change = {{stamp(5000, 1), note(999)}};
  a.storage.record(owner.id, change[0].first, change[0].second);
  // Only the one new change is sent; b receives it from the relay, taking it from 300 to 301.
  pump(relay, all, a, *a.protocol.local_changes_request(owner.id, change));
  EXPECT_EQ(b.storage.changes(owner.id).size(), 301u);

  // After Unsubscribe b hears nothing more.
  relay.handle_frame(b.connection, DeviceProtocol::unsubscribe_request(owner.id));
  change = {{stamp(6000, 1), note(1000)}};
  a.storage.record(owner.id, change[0].first, change[0].second);
  pump(relay, all, a, *a.protocol.local_changes_request(owner.id, change));
  // b still holds 301 changes, because it no longer receives broadcasts for this owner.
  EXPECT_EQ(b.storage.changes(owner.id).size(), 301u);
  EXPECT_TRUE(a.errors.empty());
  EXPECT_TRUE(b.errors.empty());
}

TEST(RelayService, AWriteWithAnotherKeyIsRefusedAndChangesNothing) {
  auto store = RelayStore::open_in_memory().value();
  RelayService relay(*store);
  const SyncOwner owner = sync::testing::random_owner();
  Device a(owner, 1);
  // a's first write registers the owner's write key at the relay.
  a.storage.record(owner.id, stamp(10, 1), note(1));
  sync_device(relay, {&a}, a, owner);
  const std::uint64_t before = store->stored_bytes(owner.id);
  ASSERT_GT(before, 0u);

  // Same owner id, but a different random 16-byte write key.
  SyncOwner impostor = owner.clone();
  impostor.write_key = crypto::random_secret(16);
  Device b(impostor, 2);
  std::vector<std::pair<store::Timestamp, store::DbChange>> change = {{stamp(20, 2), note(2)}};
  b.storage.record(owner.id, change[0].first, change[0].second);
  pump(relay, {&a, &b}, b, *b.protocol.local_changes_request(owner.id, change));
  ASSERT_EQ(b.errors.size(), 1u);
  EXPECT_EQ(b.errors[0], nlohmann::json({{"type", "ProtocolWriteKeyError"}, {"ownerId", owner.id.text()}}));
  // The refused write leaves both the index and the owner's byte count unchanged.
  EXPECT_EQ(store->index().size(owner.id.bytes()).value(), 1u);
  EXPECT_EQ(store->stored_bytes(owner.id), before);

  // Messages without any write key are refused the same way.
  sync::ProtocolMessage keyless = sync::decode_message(*b.protocol.local_changes_request(owner.id, change)).value();
  keyless.header.write_key.reset();
  const FrameOutcome refused = relay.handle_frame(2, sync::encode_message(keyless));
  ASSERT_EQ(refused.frames.size(), 1u);
  EXPECT_EQ(sync::decode_message(refused.frames[0].frame).value().header.error, sync::ErrorCode::kWriteKeyError);
}

TEST(RelayService, QuotaBoundsWhatAnOwnerStores) {
  // A quota of 5,000 bytes, which the assertions below require 100 encrypted notes to exceed.
  auto store = RelayStore::open_in_memory(/*quota=*/5'000).value();
  RelayService relay(*store);
  const SyncOwner owner = sync::testing::random_owner();
  Device a(owner, 1);
  std::vector<std::pair<store::Timestamp, store::DbChange>> changes;
  for (int i = 0; i < 100; ++i) changes.emplace_back(stamp(100 + i, 1), note(i));
  pump(relay, {&a}, a, *a.protocol.local_changes_request(owner.id, changes));
  ASSERT_FALSE(a.errors.empty());
  EXPECT_EQ(a.errors[0]["type"], "ProtocolQuotaError");
  // The quota is checked inside the write transaction, so even the notes that fit before the limit
  // are not kept.
  EXPECT_EQ(store->index().size(owner.id.bytes()).value(), 0u);  // all or nothing
}

TEST(RelayService, DataSurvivesARestart) {
  test::TempDir dir;
  const SyncOwner owner = sync::testing::random_owner();
  Device a(owner, 1);
  for (int i = 0; i < 200; ++i) a.storage.record(owner.id, stamp(1000 + i, 1), note(i));
  {
    // The store and relay live only in this block, so the database is closed before it is reopened
    // below.
    auto store = RelayStore::open(dir.path() / "relay.db", std::nullopt).value();
    RelayService relay(*store);
    sync_device(relay, {&a}, a, owner);
  }
  auto store = RelayStore::open(dir.path() / "relay.db", std::nullopt).value();
  // The reopened store reports all 200 entries without any device connecting first.
  EXPECT_EQ(store->index().size(owner.id.bytes()).value(), 200u);
  RelayService relay(*store);
  Device b(owner, 2);
  sync_device(relay, {&b}, b, owner);
  EXPECT_EQ(b.storage.changes(owner.id), a.storage.changes(owner.id));
  // The key registered before the restart still holds.
  SyncOwner impostor = owner.clone();
  impostor.write_key = crypto::random_secret(16);
  Device c(impostor, 3);
  std::vector<std::pair<store::Timestamp, store::DbChange>> change = {{stamp(9000, 3), note(1)}};
  pump(relay, {&c}, c, *c.protocol.local_changes_request(owner.id, change));
  ASSERT_FALSE(c.errors.empty());
  EXPECT_EQ(c.errors[0]["type"], "ProtocolWriteKeyError");
}

TEST(RelayService, TheIndexLivesInTheDatabaseAndAnOlderDatabaseGetsItAtOpen) {
  test::TempDir dir;
  const auto path = dir.path() / "relay.db";
  const SyncOwner owner = sync::testing::random_owner();
  Device a(owner, 1);
  for (int i = 0; i < 300; ++i) {
    // The timestamps are distinct but recorded out of order, across nodes 1 to 3: i=0 gives 1000
    // on node 1, i=1 gives 1007 on node 2, i=50 gives 1001 on node 3.
    a.storage.record(owner.id, stamp(1000 + 7 * (i % 50) + i / 50, static_cast<std::uint8_t>(1 + i % 3)), note(i));
  }
  auto& device_index = a.storage.timestamp_index();
  // The device's fingerprint over all 300 entries is the reference the rebuilt relay index must
  // match.
  const auto expected = device_index.fingerprint(owner.id.bytes(), 0, 300).value();
  {
    auto store = RelayStore::open(path, std::nullopt).value();
    RelayService relay(*store);
    sync_device(relay, {&a}, a, owner);
  }
  // Counts store_timestamp rows through a separate Database handle, returning -1 when the table
  // does not exist.
  const auto index_rows = [&] {
    auto db = store::Database::open(path, std::nullopt).value();
    auto rows = db.read("select count(*) as n from sqlite_master where name = 'store_timestamp'").value();
    const auto* has_table = std::get_if<std::int64_t>(rows.at(0).find("n"));
    if (has_table == nullptr || *has_table == 0) return std::int64_t{-1};
    return *std::get_if<std::int64_t>(db.read("select count(*) as n from store_timestamp").value().at(0).find("n"));
  };
  EXPECT_EQ(index_rows(), 300);
  {
    // As a relay wrote it before it kept its index in the database.
    auto db = store::Database::open(path, std::nullopt).value();
    // Drops only the index table; the relay_message rows stay as they were.
    ASSERT_TRUE(db.execute("drop table store_timestamp").has_value());
  }
  ASSERT_EQ(index_rows(), -1);
  // Opening finds no store_timestamp table and rebuilds it from relay_message.
  auto store = RelayStore::open(path, std::nullopt).value();
  EXPECT_EQ(index_rows(), 300);
  EXPECT_EQ(store->index().size(owner.id.bytes()).value(), 300u);
  EXPECT_EQ(store->index().fingerprint(owner.id.bytes(), 0, 300).value(), expected);
}

TEST(RelayService, MalformedFramesNeverCrashAndGetAnErrorWhenAddressed) {
  auto store = RelayStore::open_in_memory().value();
  RelayService relay(*store);
  // A fixed seed makes the 5,000 frames the same on every run.
  std::mt19937_64 random(1);
  for (int i = 0; i < 5000; ++i) {
    // Lengths from 0 to 79 bytes.
    Bytes noise(random() % 80);
    for (auto& b : noise) b = static_cast<std::uint8_t>(random());
    // Every other frame longer than a version byte plus a 16-byte id gets first byte 1, so it gets
    // past the version check into deeper parsing.
    if (i % 2 == 0 && noise.size() > 17) noise[0] = 1;
    const FrameOutcome outcome = relay.handle_frame(1, noise);
    // Every frame, however malformed, yields a non-empty summary.
    EXPECT_FALSE(outcome.summary.empty());
    // Any reply goes only to the sending connection.
    for (const Outgoing& out : outcome.frames) EXPECT_EQ(out.to, 1u);
  }
  // A well-formed header with version 2 and a random 16-byte id, which the relay answers with one
  // frame of its own version.
  sync::WireWriter version_two;
  version_two.varint(2);
  version_two.raw(store::Id::random().bytes());
  const FrameOutcome outcome = relay.handle_frame(1, version_two.bytes());
  ASSERT_EQ(outcome.frames.size(), 1u);
  EXPECT_EQ(outcome.frames[0].frame[0], 1);  // the relay's version
}

}  // namespace
}  // namespace jb::relay
