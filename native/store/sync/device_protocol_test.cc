/*
 * Tests DeviceProtocol against TestRelay, an in-memory relay that stores what it is sent and
 * answers by reconciliation, and FakeSyncStorage. Reports records every callback for later checks.
 * sync_once alternates device and relay frames until one side stops. The tests cover a full
 * download, local changes too large for one frame, all-or-nothing batches, relay error codes and
 * versions, malformed frames, and owners no longer in use.
 */
#include "native/store/sync/device_protocol.h"

#include <gtest/gtest.h>

#include <random>

#include "native/crypto/random.h"
#include "native/store/engine/memory_timestamp_index.h"
#include "native/store/sync/encrypted_change.h"
#include "native/store/sync/fake_sync_storage.h"
#include "native/store/sync/reconcile.h"
#include "native/store/sync/sync_test_util.h"

namespace jb::sync {
namespace {

using testing::FakeSyncStorage;
using testing::hex;

// Key lengths match SyncOwner: a 32-byte encryption key and an optional 16-byte write key.
SyncOwner make_owner(bool with_write_key = true) {
  SyncOwner owner{store::Id::random(), crypto::random_secret(32), std::nullopt};
  if (with_write_key) owner.write_key = crypto::random_secret(16);
  return owner;
}

// Every byte of the node id is the same, so stamps in a test differ only by millis and counter.
store::Timestamp stamp(std::int64_t millis, std::uint16_t counter = 0, std::uint8_t node = 7) {
  std::array<std::uint8_t, 8> bytes{};
  bytes.fill(node);
  return {millis, counter, store::NodeId(bytes)};
}

// A relay reduced to its protocol: it keeps every message it is sent and
// answers each Request that has ranges, even with nothing to add.
class TestRelay {
 public:
  // Answers only Requests that have ranges; range-less frames are stored and get nullopt, just as
  // the device expects of a relay.
  std::optional<Bytes> answer(ByteView frame) {
    auto request = decode_message(frame);
    EXPECT_TRUE(request.has_value());
    if (!request) return std::nullopt;
    const store::IdBytes owner = request->header.owner_id.bytes();
    for (auto& entry : request->messages) {
      // emplace keeps the first copy of a duplicate timestamp, and only a new entry is added to
      // the index, so the index and messages_ stay in step.
      if (messages_.emplace(std::make_pair(owner, entry.timestamp), entry.change).second) {
        (void)index_.add(owner, entry.timestamp, store::AddStrategy::kInsert);
      }
    }
    if (request->ranges.empty()) return std::nullopt;
    ProtocolHeader header;
    header.owner_id = request->header.owner_id;
    header.type = MessageType::kResponse;
    MessageBuilder reply(header);
    const MessageSource source = [&](const store::TimestampBytes& t) -> tl::expected<Bytes, SyncError> {
      // at() relies on that step: every timestamp reconcile finds in the index has a stored
      // message.
      return messages_.at({owner, t});
    };
    EXPECT_TRUE(reconcile(index_, owner, request->ranges, source, reply).has_value());
    ++replies_;
    return reply.build();
  }

  // Stores an encrypted change as if another device had sent it.
  void hold(const SyncOwner& owner, const store::Timestamp& t, const store::DbChange& change) {
    const auto bytes = store::timestamp_to_bytes(t);
    messages_[{owner.id.bytes(), bytes}] = encrypt_change(owner.encryption_key.view(), bytes, change);
    (void)index_.add(owner.id.bytes(), bytes, store::AddStrategy::kInsert);
  }

  // value() throws if the index cannot report a size, which fails the test.
  std::size_t size(const store::OwnerId& owner) { return index_.size(owner.bytes()).value(); }
  int replies() const { return replies_; }

 private:
  store::MemoryTimestampIndex index_{testing::seeded_unit(99)};
  std::map<std::pair<store::IdBytes, store::TimestampBytes>, Bytes> messages_;
  int replies_ = 0;
};

struct Reports {
  std::vector<nlohmann::json> errors;
  int receives = 0;
  std::vector<std::pair<store::OwnerId, bool>> completions;

  // The three lambdas fill SyncCallbacks in field order: on_error, on_receive, on_sync_complete.
  SyncCallbacks callbacks() {
    return {[this](const SyncError& e) { errors.push_back(sync_error_to_json(e)); }, [this] { ++receives; },
            [this](const store::OwnerId& id, bool has_data) { completions.emplace_back(id, has_data); }};
  }
};

// Runs one exchange from the initial request until a side has nothing to say.
int sync_once(DeviceProtocol& device, TestRelay& relay, const SyncOwner& owner) {
  // Stops when the relay does not answer or the device has no reply; the 1000-frame cap keeps a
  // loop from hanging the test.
  int frames = 0;
  std::optional<Bytes> frame = device.initial_request(owner.id);
  while (frame && frames < 1000) {
    ++frames;
    const auto reply = relay.answer(*frame);
    if (!reply) break;
    frame = device.handle_frame(*reply);
  }
  return frames;
}

store::DbChange note(const std::string& text) {
  store::DbChange change;
  change.table = "note";
  change.id = store::Id::random();
  change.values = {{"content", text}};
  change.is_insert = true;
  return change;
}

TEST(DeviceProtocol, FreshDeviceReceivesEverythingAndCompletesWithData) {
  FakeSyncStorage storage(testing::seeded_unit(1));
  Reports reports;
  DeviceProtocol device(storage, reports.callbacks());
  const SyncOwner owner = make_owner();
  device.use_owner(owner);
  TestRelay relay;
  for (int i = 0; i < 500; ++i) relay.hold(owner, stamp(1'000'000 + i), note("n" + std::to_string(i)));

  // An owner without changes asks with one empty Timestamps range.
  EXPECT_EQ(hex(*device.initial_request(owner.id)), "01" + hex(owner.id.bytes()) + "000001" "00" "01" "02" "00");

  // The storage starts empty, so all 500 held changes must come down in this exchange.
  sync_once(device, relay, owner);
  EXPECT_TRUE(reports.errors.empty()) << reports.errors.front();
  EXPECT_EQ(storage.changes(owner.id).size(), 500u);
  // on_receive fires once per frame that stores changes, so all 500 arrived in a single reply.
  EXPECT_EQ(reports.receives, 1);
  ASSERT_EQ(reports.completions.size(), 1u);
  EXPECT_EQ(reports.completions[0], std::make_pair(owner.id, true));

  // Nothing new: the relay's first reply is empty and the mark was cleared.
  const int before = relay.replies();
  sync_once(device, relay, owner);
  // The relay answered exactly once, so the device ended the exchange without another Request.
  EXPECT_EQ(relay.replies(), before + 1);
  ASSERT_EQ(reports.completions.size(), 2u);
  // The first completion consumed the data mark, so this one reports false.
  EXPECT_EQ(reports.completions[1], std::make_pair(owner.id, false));
}

TEST(DeviceProtocol, LocalChangesTooBigForOneMessageArriveThroughReconciliation) {
  FakeSyncStorage storage(testing::seeded_unit(2));
  Reports reports;
  DeviceProtocol device(storage, reports.callbacks());
  const SyncOwner owner = make_owner();
  device.use_owner(owner);
  TestRelay relay;

  std::vector<std::pair<store::Timestamp, store::DbChange>> changes;
  for (int i = 0; i < 30; ++i) {
    // 30 changes of about 100,000 bytes each exceed one frame under the default limits.
    changes.emplace_back(stamp(5000 + i), note(std::string(100'000, static_cast<char>('a' + i % 26))));
    // The device reads these back from storage when reconciliation asks for the changes the relay
    // lacks.
    storage.record(owner.id, changes.back().first, changes.back().second);
  }
  const auto request = device.local_changes_request(owner.id, changes);
  ASSERT_TRUE(request.has_value());
  const auto decoded = decode_message(*request).value();
  // The frame stays within 1,000,000 bytes under the default limits.
  EXPECT_LE(request->size(), 1'000'000u);
  EXPECT_GT(decoded.messages.size(), 0u);
  EXPECT_LT(decoded.messages.size(), 30u);
  ASSERT_EQ(decoded.ranges.size(), 1u);
  EXPECT_EQ(decoded.ranges[0].type, RangeType::kFingerprint);
  // The range has no upper bound, so it covers every timestamp the direct messages did not reach.
  EXPECT_FALSE(decoded.ranges[0].upper_bound.has_value());

  // The relay finds the mismatch and the rest follows.
  std::optional<Bytes> frame = request;
  // The relay starts from the changes in the first Request and finds the mismatch in the random
  // fingerprint.
  for (int i = 0; frame && i < 100; ++i) {
    const auto reply = relay.answer(*frame);
    if (!reply) break;
    frame = device.handle_frame(*reply);
  }
  // The relay holds all 30, whether they came directly or through reconciliation.
  EXPECT_EQ(relay.size(owner.id), 30u);
  EXPECT_TRUE(reports.errors.empty());

  // Without a write key nothing is sent.
  const SyncOwner reader = make_owner(false);
  device.use_owner(reader);
  // An owner in use but without a write key gets no frame at all.
  EXPECT_FALSE(device.local_changes_request(reader.id, changes).has_value());
}

TEST(DeviceProtocol, ABatchThatFailsIsNotStoredAtAll) {
  const SyncOwner owner = make_owner();
  const SyncOwner stranger = make_owner();
  TestRelay relay;
  relay.hold(owner, stamp(10), note("mine"));
  // The same owner's id, but a change sealed under another key.
  const auto t = store::timestamp_to_bytes(stamp(11));
  ProtocolMessage response;
  response.header.owner_id = owner.id;
  response.header.type = MessageType::kResponse;
  // The first entry is valid; only the second fails, sealed under the stranger's key.
  response.messages = {{store::timestamp_to_bytes(stamp(10)),
                        encrypt_change(owner.encryption_key.view(), store::timestamp_to_bytes(stamp(10)), note("a"))},
                       {t, encrypt_change(stranger.encryption_key.view(), t, note("b"))}};

  FakeSyncStorage storage;
  Reports reports;
  DeviceProtocol device(storage, reports.callbacks());
  device.use_owner(owner);
  // The valid first change is not stored, because the batch fails as a whole.
  EXPECT_FALSE(device.handle_frame(encode_message(response)).has_value());
  ASSERT_EQ(reports.errors.size(), 1u);
  EXPECT_EQ(reports.errors[0]["type"], "SymmetricCryptoDecryptError");
  EXPECT_TRUE(storage.changes(owner.id).empty());
  EXPECT_EQ(reports.receives, 0);
  ASSERT_EQ(reports.completions.size(), 1u);
  // The exchange ends, and with no data stored its completion reports false.
  EXPECT_FALSE(reports.completions[0].second);

  // A storage failure is reported the same way, and nothing is kept.
  storage.fail_writes(true);
  // Only the valid entry remains, so decryption succeeds and the failure comes from the write.
  response.messages.pop_back();
  device.handle_frame(encode_message(response));
  EXPECT_EQ(reports.errors.back()["type"], "SqliteError");
  EXPECT_TRUE(storage.changes(owner.id).empty());
}

TEST(DeviceProtocol, RelayErrorsAndVersionsAreReportedWithTheOwner) {
  FakeSyncStorage storage;
  Reports reports;
  DeviceProtocol device(storage, reports.callbacks());
  const SyncOwner owner = make_owner();
  device.use_owner(owner);
  const char* names[] = {"ProtocolWriteKeyError", "ProtocolWriteError", "ProtocolQuotaError", "ProtocolSyncError"};
  // Codes 1 to 4 are cast to ErrorCode and must report these names in order, each carrying the
  // owner id.
  for (std::uint8_t code = 1; code <= 4; ++code) {
    ProtocolMessage response;
    response.header.owner_id = owner.id;
    response.header.type = MessageType::kResponse;
    response.header.error = static_cast<ErrorCode>(code);
    EXPECT_FALSE(device.handle_frame(encode_message(response)).has_value());
    EXPECT_EQ(reports.errors.back(), nlohmann::json({{"type", names[code - 1]}, {"ownerId", owner.id.text()}}));
  }
  for (const std::uint64_t version : {0u, 2u}) {
    // Only the frame start is built: version, owner id and one byte, which is enough because the
    // version is checked before the rest of the header.
    WireWriter frame;
    frame.varint(version);
    frame.raw(owner.id.bytes());
    frame.byte(1);
    device.handle_frame(frame.bytes());
    EXPECT_EQ(reports.errors.back(), nlohmann::json({{"type", "ProtocolVersionError"},
                                                     {"version", version},
                                                     {"isInitiator", version > 1},
                                                     {"ownerId", owner.id.text()}}));
  }
  // Neither relay errors nor version errors report a completion.
  EXPECT_TRUE(reports.completions.empty());
}

TEST(DeviceProtocol, MalformedFramesAreReportedAndNeverCrash) {
  FakeSyncStorage storage;
  Reports reports;
  DeviceProtocol device(storage, reports.callbacks());
  const SyncOwner owner = make_owner();
  device.use_owner(owner);
  TestRelay relay;
  for (int i = 0; i < 40; ++i) relay.hold(owner, stamp(100 + i), note("x"));
  // A real relay reply with 40 changes provides valid bytes to truncate.
  const Bytes full = *relay.answer(*device.initial_request(owner.id));

  // Cut short anywhere but right after the messages part: an error, nothing stored.
  for (std::size_t cut = 0; cut + 1 < full.size(); cut += 7) {
    // Each cut must produce exactly one invalid-data report and store nothing.
    reports.errors.clear();
    device.handle_frame(ByteView(full).first(cut));
    ASSERT_EQ(reports.errors.size(), 1u) << cut;
    EXPECT_EQ(reports.errors[0]["type"], "ProtocolInvalidDataError");
    EXPECT_EQ(storage.changes(owner.id).size(), 0u);
  }
  // The seed makes the noise the same on every run.
  std::mt19937_64 random(3);
  for (int i = 0; i < 2000; ++i) {
    Bytes noise(random() % 64);
    for (auto& b : noise) b = static_cast<std::uint8_t>(random());
    if (i % 2 == 0 && noise.size() > 18) {  // a plausible start, garbage after
      // Version 1 followed by the owner id gets past the start of the frame, so the parsing after
      // it is exercised. The size check leaves room for that copy.
      noise[0] = 1;
      std::copy(owner.id.bytes().begin(), owner.id.bytes().end(), noise.begin() + 1);
    }
    // Reports from noise are not checked; the frame must simply not crash and must store nothing.
    device.handle_frame(noise);
  }
  EXPECT_EQ(storage.changes(owner.id).size(), 0u);
}

TEST(DeviceProtocol, FramesForOwnersNotInUseAreIgnored) {
  FakeSyncStorage storage;
  Reports reports;
  DeviceProtocol device(storage, reports.callbacks());
  const SyncOwner owner = make_owner();
  TestRelay relay;
  relay.hold(owner, stamp(1), note("x"));
  device.use_owner(owner);
  const Bytes request = *device.initial_request(owner.id);
  // The request was built while the owner was in use, but the answer arrives after the owner
  // stopped.
  device.stop_owner(owner.id);
  // The frame is dropped silently: no reply, no storage, no error and no completion.
  EXPECT_FALSE(device.handle_frame(*relay.answer(request)).has_value());
  EXPECT_TRUE(storage.changes(owner.id).empty());
  EXPECT_TRUE(reports.errors.empty());
  EXPECT_TRUE(reports.completions.empty());
  EXPECT_FALSE(device.initial_request(owner.id).has_value());
  // unsubscribe_request is static and works for an owner not in use; the frame is only the header.
  EXPECT_EQ(hex(DeviceProtocol::unsubscribe_request(owner.id)), "01" + hex(owner.id.bytes()) + "00000200");
}

}  // namespace
}  // namespace jb::sync
