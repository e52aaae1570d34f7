/*
 * Tests StoreSyncStorage against real in-memory engines whose wall clock is fixed at kNow. In the
 * first test, a DeviceProtocol over engine b pulls engine a's 400 local changes, with a's own
 * index and change log answering as the relay through answer_from. It then compares rows, history,
 * fingerprints, index size and clocks. The second test feeds broadcasts straight to the device,
 * showing that a batch with one timestamp too far ahead is refused with no trace, while the same
 * kind of change within reach is stored and read back.
 */
#include "native/store/sync/store_sync_storage.h"

#include <gtest/gtest.h>

#include <random>

#include "native/crypto/random.h"
#include "native/store/sync/device_protocol.h"
#include "native/store/sync/encrypted_change.h"
#include "native/store/sync/reconcile.h"
#include "native/store/sync/sync_test_util.h"

namespace jb::sync {
namespace {

constexpr std::int64_t kNow = 1'700'000'000'000;

store::DbSchema note_schema() { return {{{"note", {"content", "pinned"}}}, {}}; }

// An engine over an in-memory database with a wall clock fixed at kNow.
std::unique_ptr<store::Store> start_engine(std::uint64_t seed) {
  store::StoreOptions options;
  options.in_memory = true;
  // A fixed clock makes the drift checks measure every timestamp against kNow.
  options.wall_clock = [] { return kNow; };
  options.index_random = testing::seeded_unit(seed);
  auto started = store::Store::start(std::move(options), note_schema());
  if (!started) ADD_FAILURE() << store::error_text(started.error());
  return started ? std::move(*started) : nullptr;
}

std::vector<store::Row> read(store::Store& engine, std::string_view sql) {
  auto rows = engine.database().read(sql);
  if (!rows) ADD_FAILURE() << rows.error().message;
  return rows.value_or(std::vector<store::Row>{});
}

store::Fingerprint whole_fingerprint(store::Store& engine, const store::OwnerId& owner) {
  auto& index = engine.timestamp_index();
  // Positions 0 to size cover the owner's whole set, so equal results mean equal sets of
  // timestamps.
  return index.fingerprint(owner.bytes(), 0, index.size(owner.bytes()).value()).value();
}

struct Reports {
  std::vector<nlohmann::json> errors;
  std::vector<bool> completions;
  int receives = 0;
  // The three lambdas are given in the order of SyncCallbacks' members: error, receive, completion
  // with its has_data flag.
  SyncCallbacks callbacks() {
    return {[this](const SyncError& e) { errors.push_back(sync_error_to_json(e)); }, [this] { ++receives; },
            [this](const store::OwnerId&, bool has_data) { completions.push_back(has_data); }};
  }
};

// Random inserts, updates and deletes of a few rows, applied locally.
void apply_random_changes(store::Store& engine, const store::OwnerId& owner, std::mt19937_64& random, int count) {
  std::vector<store::Id> rows;
  for (int i = 0; i < count; ++i) {
    store::DbChange change;
    // When pick_note_row returns false, one change in five also gets is_delete set at random.
    if (!testing::pick_note_row(random, rows, change) && random() % 5 == 0) change.is_delete = random() % 2 == 0;
    change.values = {{"content", testing::random_value(random)}};
    if (random() % 2 == 0) change.values.emplace_back("pinned", std::int64_t(random() % 2));
    const store::LocalChange local{change, owner};
    ASSERT_TRUE(engine.apply_local_changes(std::span(&local, 1)).has_value());
  }
}

// The relay's side, played by engine `source` itself: its index answers
// the device's ranges and its change log supplies the messages.
std::optional<Bytes> answer_from(store::Store& source, const SyncOwner& owner, ByteView request) {
  auto message = decode_message(request);
  EXPECT_TRUE(message.has_value());
  // An empty frame or one without ranges gets no reply, which ends the test's loop.
  if (!message || message->ranges.empty()) return std::nullopt;
  ProtocolHeader header;
  header.owner_id = owner.id;
  header.type = MessageType::kResponse;
  MessageBuilder reply(header);
  StoreSyncStorage storage(source);
  const MessageSource messages = [&](const store::TimestampBytes& t) -> tl::expected<Bytes, SyncError> {
    auto change = storage.read_change(owner.id, t);
    // Both a failed read and a missing change become the same error, failing reconciliation.
    if (!change || !*change) return tl::unexpected(SyncError(StorageError{"unreadable"}));
    // The change is encrypted with the owner's key and its timestamp, as a relay would hold it, so
    // the device decrypts it like any relay message.
    return encrypt_change(owner.encryption_key.view(), t, **change);
  };
  EXPECT_TRUE(reconcile(source.timestamp_index(), owner.id.bytes(), message->ranges, messages, reply).has_value());
  return reply.build();
}

TEST(StoreSyncStorage, AFreshEngineCatchesUpThroughTheProtocolWithIdenticalRowsLogAndIndex) {
  const SyncOwner owner = testing::random_owner();
  auto a = start_engine(1), b = start_engine(2);
  std::mt19937_64 random(5);
  apply_random_changes(*a, owner.id, random, 400);

  StoreSyncStorage storage(*b);
  Reports reports;
  DeviceProtocol device(storage, reports.callbacks());
  device.use_owner(owner);
  std::optional<Bytes> frame = device.initial_request(owner.id);
  // Up to 50 rounds; the loop stops early when the device sends nothing more or a frame gets no
  // reply.
  for (int round = 0; frame && round < 50; ++round) {
    const auto reply = answer_from(*a, owner, *frame);
    if (!reply) break;
    frame = device.handle_frame(*reply);
  }
  EXPECT_TRUE(reports.errors.empty()) << reports.errors.front();
  // The device must report completion exactly once, with data.
  EXPECT_EQ(reports.completions, std::vector<bool>{true});

  constexpr std::string_view kNotes = "select * from note order by id";
  constexpr std::string_view kLog =
      "select ownerId, \"table\", id, \"column\", timestamp, value from store_history order by timestamp, \"column\"";
  EXPECT_EQ(read(*b, kNotes), read(*a, kNotes));
  EXPECT_EQ(read(*b, kLog), read(*a, kLog));
  EXPECT_EQ(whole_fingerprint(*b, owner.id), whole_fingerprint(*a, owner.id));
  EXPECT_EQ(b->timestamp_index().size(owner.id.bytes()).value(), 400u);
  // The receive step pulled b's clock up to a's last change.
  EXPECT_EQ(b->clock().millis, a->clock().millis);
}

TEST(StoreSyncStorage, ABatchWithOneChangeTooFarAheadIsRefusedWhole) {
  const SyncOwner owner = testing::random_owner();
  auto engine = start_engine(3);
  StoreSyncStorage storage(*engine);
  Reports reports;
  DeviceProtocol device(storage, reports.callbacks());
  device.use_owner(owner);

  ProtocolHeader header;
  header.owner_id = owner.id;
  header.type = MessageType::kBroadcast;
  MessageBuilder broadcast(header);
  // The first two timestamps lie within reach of kNow; the one 6 minutes ahead is refused, so the
  // drift limit lies between 4 and 6 minutes.
  const std::int64_t ahead[] = {kNow - 10, kNow + 4 * 60'000, kNow + 6 * 60'000};
  for (const std::int64_t millis : ahead) {
    store::DbChange change{"note", store::Id::random(), {{"content", std::string("x")}}, true, std::nullopt};
    const auto t = testing::ts(millis);
    broadcast.add_message(t, encrypt_change(owner.encryption_key.view(), t, change));
  }
  // No reply comes back, and exactly one TimestampDriftError is reported.
  EXPECT_FALSE(device.handle_frame(broadcast.build()).has_value());
  ASSERT_EQ(reports.errors.size(), 1u);
  EXPECT_EQ(reports.errors[0]["type"], "TimestampDriftError");
  EXPECT_EQ(reports.receives, 0);
  EXPECT_TRUE(read(*engine, "select * from note").empty());
  EXPECT_TRUE(read(*engine, "select * from store_history").empty());
  EXPECT_EQ(engine->timestamp_index().size(owner.id.bytes()).value(), 0u);
  // The clock stays at 0: the refused batch advanced nothing, including the clock.
  EXPECT_EQ(engine->clock().millis, 0);

  // Without the last change the same batch is stored, and read back exactly.
  MessageBuilder accepted(header);
  const store::DbChange change{"note", store::Id::random(), {{"content", std::string("kept")}}, true, std::nullopt};
  const auto t = testing::ts(kNow + 4 * 60'000);
  accepted.add_message(t, encrypt_change(owner.encryption_key.view(), t, change));
  // The broadcast's reply is not needed here; only its effects are checked.
  device.handle_frame(accepted.build());
  EXPECT_EQ(reports.receives, 1);
  EXPECT_EQ(storage.read_change(owner.id, t).value(), std::optional<store::DbChange>(change));
  EXPECT_EQ(storage.read_change(owner.id, testing::ts(kNow)).value(), std::nullopt);
  // Receiving pulls the clock up to the accepted change's time.
  EXPECT_EQ(engine->clock().millis, kNow + 4 * 60'000);
}

}  // namespace
}  // namespace jb::sync
