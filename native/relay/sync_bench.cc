// Sync over the relay's protocol logic, in process (no sockets): what a
// fresh device costs to bring up to 100,000 changes, and what reconciling
// two sets of 100,000 timestamps that differ by 10 costs.
//
// FreshEngineReceives100k does the same with the real store engine on the
// device (an in-memory database: change log, last-writer-wins, SQL index).
//
// Counters: wire_bytes (every frame both ways), moved_bytes (the encrypted
// changes that had to move), overhead = wire_bytes / moved_bytes (target
// below 1.15); frames (both ways) against 2 + 2 * ceil(log16 n). The
// baseline is EncryptOnly: encrypting the same changes, the part of the work
// no protocol can avoid.

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

#include "native/crypto/random.h"
#include "native/relay/relay_service.h"
#include "native/store/sync/device_protocol.h"
#include "native/store/sync/encrypted_change.h"
#include "native/store/sync/fake_sync_storage.h"
#include "native/store/sync/store_sync_storage.h"

namespace jb::relay {
namespace {

using sync::DeviceProtocol;
using sync::SyncOwner;
using sync::testing::FakeSyncStorage;

constexpr std::size_t kChanges = 100'000;

// A random owner id with two random secrets, plus the plaintext changes and their encrypted
// entries, built once in the same order.
struct Dataset {
  SyncOwner owner{store::Id::random(), crypto::random_secret(32), crypto::random_secret(16)};
  std::vector<std::pair<store::Timestamp, store::DbChange>> changes;
  std::vector<sync::ProtocolEntry> encrypted;
  std::size_t encrypted_bytes = 0;

  explicit Dataset(std::size_t count) {
    // A fixed seed makes the node choices and note texts repeatable; the row ids still come from
    // Id::random.
    std::mt19937_64 random(7);
    std::array<std::uint8_t, 8> node{};
    for (std::size_t i = 0; i < count; ++i) {
      node.fill(static_cast<std::uint8_t>(1 + random() % 3));
      store::DbChange change;
      change.table = "note";
      change.id = store::Id::random();
      change.values = {{"content", "note number " + std::to_string(random())}, {"pinned", std::int64_t{0}}};
      change.is_insert = true;
      // Timestamps rise by 3 ms per change from a fixed base, so i=2 is base+6, and every entry is
      // unique and in order.
      const store::Timestamp t{1'700'000'000'000 + static_cast<std::int64_t>(i * 3), 0, store::NodeId(node)};
      changes.emplace_back(t, change);
      const auto bytes = store::timestamp_to_bytes(t);
      // Each change is encrypted with its own timestamp bytes alongside it, and is stored as a
      // relay entry under those same bytes.
      encrypted.push_back({bytes, sync::encrypt_change(owner.encryption_key.view(), bytes, change)});
      // The sum of all ciphertext sizes, used as the moved_bytes figure the overhead is measured
      // against.
      encrypted_bytes += encrypted.back().change.size();
    }
  }
};

// A function-local static is built once on the first call and shared by every benchmark, and it is
// called before the timed loops.
const Dataset& dataset() {
  static const Dataset data(kChanges);
  return data;
}

struct Traffic {
  std::size_t largest = 0;
  std::size_t bytes = 0;
  std::size_t frames = 0;
  std::size_t moved = 0;  // encrypted change bytes carried

  // largest keeps the biggest single frame, while the other fields add up across exchanges.
  Traffic& operator+=(const Traffic& other) {
    largest = std::max(largest, other.largest);
    bytes += other.bytes;
    frames += other.frames;
    moved += other.moved;
    return *this;
  }
};

// One exchange from the device's initial request until it completes.
Traffic run_exchange(DeviceProtocol& device, RelayService& relay, const store::OwnerId& owner, bool& complete) {
  Traffic traffic;
  // Counts every frame both ways and adds the sizes of the changes it carries to `moved`.
  const auto count = [&](const Bytes& frame) {
    traffic.bytes += frame.size();
    traffic.largest = std::max(traffic.largest, frame.size());
    ++traffic.frames;
    for (const auto& entry : sync::decode_message(frame)->messages) traffic.moved += entry.change.size();
  };
  std::optional<Bytes> request = device.initial_request(owner);
  // Stops when the device has no further request or its completion callback set `complete`; the
  // relay always sees connection 1.
  while (request && !complete) {
    count(*request);
    FrameOutcome outcome = relay.handle_frame(1, *request);
    request.reset();
    for (Outgoing& out : outcome.frames) {
      count(out.frame);
      // When the relay returns several frames, `request` ends up holding the reply to the last
      // frame that produced one.
      request = device.handle_frame(out.frame);
    }
  }
  return traffic;
}

void EncryptOnly(benchmark::State& state) {
  const Dataset& data = dataset();
  for (auto _ : state) {
    std::size_t total = 0;
    for (const auto& [t, change] : data.changes) {
      total += sync::encrypt_change(data.owner.encryption_key.view(), store::timestamp_to_bytes(t), change).size();
    }
    // Keeps the summed sizes observable so the encryption work is not optimised away.
    benchmark::DoNotOptimize(total);
  }
}
BENCHMARK(EncryptOnly)->Unit(benchmark::kMillisecond)->Iterations(3);

void FreshDeviceReceives100k(benchmark::State& state) {
  const Dataset& data = dataset();
  auto relay_store = RelayStore::open_in_memory().value();
  sync::WriteKey key;
  // Copies the owner's write key into the fixed-size WriteKey that RelayStore::write takes.
  std::copy(data.owner.write_key->view().begin(), data.owner.write_key->view().end(), key.begin());
  // Registers the key and stores all 100,000 entries before any timing starts.
  if (!relay_store->write(data.owner.id, key, data.encrypted)) state.SkipWithError("relay setup failed");
  RelayService relay(*relay_store);
  Traffic total;
  int exchanges = 0;
  for (auto _ : state) {
    // Building the fresh device and storage is left out of the timing.
    state.PauseTiming();
    FakeSyncStorage storage;
    bool complete = false;
    DeviceProtocol device(storage, {nullptr, nullptr, [&](const store::OwnerId&, bool) { complete = true; }});
    device.use_owner(data.owner);
    state.ResumeTiming();
    // Each exchange moves at most 1,000,000 bytes; the device starts again
    // until nothing is missing, as it does on every reconnect.
    exchanges = 0;
    // Reset per iteration, so the counters describe the last run alone.
    total = {};
    // The 1,000-exchange cap stops a device that never converges from looping forever.
    while (storage.changes(data.owner.id).size() < kChanges && exchanges < 1000) {
      complete = false;
      total += run_exchange(device, relay, data.owner.id, complete);
      ++exchanges;
    }
    if (storage.changes(data.owner.id).size() != kChanges) state.SkipWithError("device did not converge");
    // Checks the largest frame against the default SizeLimits total.
    if (total.largest > sync::SizeLimits{}.total) state.SkipWithError("a frame exceeded the size limit");
  }
  state.counters["largest_frame"] = static_cast<double>(total.largest);
  state.counters["wire_bytes"] = static_cast<double>(total.bytes);
  state.counters["moved_bytes"] = static_cast<double>(data.encrypted_bytes);
  // Overhead is wire bytes over ciphertext bytes; e.g. 115 MB on the wire for 100 MB of changes
  // gives 1.15.
  state.counters["overhead"] = static_cast<double>(total.bytes) / static_cast<double>(data.encrypted_bytes);
  state.counters["frames"] = static_cast<double>(total.frames);
  state.counters["exchanges"] = exchanges;
}
BENCHMARK(FreshDeviceReceives100k)->Unit(benchmark::kMillisecond)->Iterations(2);

void FreshEngineReceives100k(benchmark::State& state) {
  const Dataset& data = dataset();
  auto relay_store = RelayStore::open_in_memory().value();
  sync::WriteKey key;
  std::copy(data.owner.write_key->view().begin(), data.owner.write_key->view().end(), key.begin());
  if (!relay_store->write(data.owner.id, key, data.encrypted)) state.SkipWithError("relay setup failed");
  RelayService relay(*relay_store);
  Traffic total;
  int exchanges = 0;
  for (auto _ : state) {
    state.PauseTiming();
    store::StoreOptions options;
    options.in_memory = true;
    // An in-memory engine whose schema has a note table with content and pinned, the two columns
    // Dataset writes.
    auto engine = store::Store::start(std::move(options), {{{"note", {"content", "pinned"}}}, {}}).value();
    sync::StoreSyncStorage storage(*engine);
    bool complete = false;
    DeviceProtocol device(storage, {nullptr, nullptr, [&](const store::OwnerId&, bool) { complete = true; }});
    device.use_owner(data.owner);
    // Progress is measured by the engine's timestamp index for the owner.
    const auto stored = [&] { return engine->timestamp_index().size(data.owner.id.bytes()).value(); };
    state.ResumeTiming();
    exchanges = 0;
    total = {};
    while (stored() < kChanges && exchanges < 1000) {
      complete = false;
      total += run_exchange(device, relay, data.owner.id, complete);
      ++exchanges;
    }
    if (stored() != kChanges) state.SkipWithError("device did not converge");
  }
  state.counters["largest_frame"] = static_cast<double>(total.largest);
  state.counters["wire_bytes"] = static_cast<double>(total.bytes);
  state.counters["moved_bytes"] = static_cast<double>(data.encrypted_bytes);
  state.counters["overhead"] = static_cast<double>(total.bytes) / static_cast<double>(data.encrypted_bytes);
  state.counters["frames"] = static_cast<double>(total.frames);
  state.counters["exchanges"] = exchanges;
}
BENCHMARK(FreshEngineReceives100k)->Unit(benchmark::kMillisecond)->Iterations(1);

void Reconcile100kDifferingBy10(benchmark::State& state) {
  const Dataset& data = dataset();
  // The relay lacks 5 of the device's changes and has 5 the device lacks.
  auto relay_store = RelayStore::open_in_memory().value();
  sync::WriteKey key;
  std::copy(data.owner.write_key->view().begin(), data.owner.write_key->view().end(), key.begin());
  std::vector<sync::ProtocolEntry> relay_side;
  std::vector<std::size_t> device_lacks, relay_lacks;
  for (std::size_t i = 0; i < 5; ++i) {
    // The device lacks 1000, 20000, 39000, 58000 and 77000, and the relay lacks 5000, 24000,
    // 43000, 62000 and 81000; the two sets are disjoint and within range.
    device_lacks.push_back(1000 + i * 19'000);
    relay_lacks.push_back(5000 + i * 19'000);
  }
  for (std::size_t i = 0; i < kChanges; ++i) {
    // The relay receives 99,995 of the entries.
    if (std::find(relay_lacks.begin(), relay_lacks.end(), i) == relay_lacks.end()) relay_side.push_back(data.encrypted[i]);
  }
  RelayStore& base = *relay_store;
  if (!base.write(data.owner.id, key, relay_side)) state.SkipWithError("relay setup failed");
  Traffic traffic;
  std::size_t moved = 0;
  // moved_bytes counts only the ten differing changes, the least any reconciliation must carry.
  for (const std::size_t i : device_lacks) moved += data.encrypted[i].change.size();
  for (const std::size_t i : relay_lacks) moved += data.encrypted[i].change.size();
  for (auto _ : state) {
    state.PauseTiming();
    // A fresh relay copy per iteration would dominate; the device's five go
    // to the relay in the first iteration and are simply present afterwards,
    // so only the first iteration's traffic is reported.
    FakeSyncStorage storage;
    // The device records 99,995 changes, skipping the five the relay must supply.
    for (std::size_t i = 0; i < kChanges; ++i) {
      if (std::find(device_lacks.begin(), device_lacks.end(), i) == device_lacks.end()) {
        storage.record(data.owner.id, data.changes[i].first, data.changes[i].second);
      }
    }
    bool complete = false;
    DeviceProtocol device(storage, {nullptr, nullptr, [&](const store::OwnerId&, bool) { complete = true; }});
    device.use_owner(data.owner);
    // A new service each iteration over the same store, which keeps everything written so far.
    RelayService relay(base);
    state.ResumeTiming();
    const Traffic t = run_exchange(device, relay, data.owner.id, complete);
    if (traffic.frames == 0) traffic = t;
    // Convergence requires the five changes the device lacked to arrive from the relay.
    if (storage.changes(data.owner.id).size() != kChanges) state.SkipWithError("device did not converge");
  }
  // log16(100,000) is about 4.15, whose ceiling is 5, so the bound is 2 + 2 × 5 = 12 frames.
  const double expected_frames = 2 + 2 * std::ceil(std::log(static_cast<double>(kChanges)) / std::log(16.0));
  state.counters["wire_bytes"] = static_cast<double>(traffic.bytes);
  state.counters["moved_bytes"] = static_cast<double>(moved);
  state.counters["overhead"] = static_cast<double>(traffic.bytes) / static_cast<double>(moved);
  state.counters["frames"] = static_cast<double>(traffic.frames);
  state.counters["frames_bound"] = expected_frames;
}
BENCHMARK(Reconcile100kDifferingBy10)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
}  // namespace jb::relay

BENCHMARK_MAIN();
