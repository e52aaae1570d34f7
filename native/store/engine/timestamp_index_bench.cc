// Additions and fingerprint-range queries of both indexes at 100,000
// elements, each beside a baseline run in the same process. In memory: plain
// inserts of the same rows into a sorted map (no span upkeep), and the same
// ranges computed by scanning a sorted list. In the database: plain inserts
// of the same rows into an equivalent table (same columns, key and index),
// and the same ranges computed by one scan of the table.

#include <map>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "native/store/engine/memory_timestamp_index.h"
#include "native/store/engine/sql_timestamp_index.h"

namespace jb::store {
namespace {

constexpr std::size_t kElements = 100'000;
constexpr IdBytes kOwner = {7};

std::uint64_t mix(std::uint64_t x) {  // splitmix64
  x += 0x9e3779b97f4a7c15;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9;
  x = (x ^ (x >> 27)) * 0x94d049bb133111eb;
  return x ^ (x >> 31);
}

// Distinct-enough timestamps spread over about eleven days.
TimestampBytes random_timestamp(std::uint64_t i) {
  const std::uint64_t r = mix(i);
  return timestamp_to_bytes(Timestamp{1'700'000'000'000 + static_cast<std::int64_t>(r % 1'000'000'000),
                                      static_cast<std::uint16_t>(r >> 40), NodeId({1, 2, 3, 4, 5, 6, 7, 8})});
}

TimestampBytes ascending_timestamp(std::uint64_t i) {
  return timestamp_to_bytes(
      Timestamp{1'800'000'000'000 + static_cast<std::int64_t>(i), 0, NodeId({1, 2, 3, 4, 5, 6, 7, 8})});
}

std::unique_ptr<MemoryTimestampIndex> filled_index() {
  auto index = std::make_unique<MemoryTimestampIndex>();
  for (std::uint64_t i = 0; i < kElements; ++i) (void)index->add(kOwner, random_timestamp(i), AddStrategy::kInsert);
  return index;
}

void BM_IndexAddAtRandomPositions(benchmark::State& state) {
  auto index = filled_index();
  std::uint64_t i = kElements;
  for (auto _ : state) benchmark::DoNotOptimize(index->add(kOwner, random_timestamp(i++), AddStrategy::kInsert));
  state.SetItemsProcessed(state.iterations());
}

void BM_IndexAddAppended(benchmark::State& state) {
  auto index = filled_index();
  std::uint64_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(index->add(kOwner, ascending_timestamp(i++), AddStrategy::kAppend));
  state.SetItemsProcessed(state.iterations());
}

// The same row per element (with its own fingerprint) inserted into a plain
// sorted map: what keeping the spans costs on top. Argument 0 inserts at
// random positions, 1 appends.
void BM_BaselinePlainInsert(benchmark::State& state) {
  std::map<TimestampBytes, IndexRow> table;
  const auto insert = [&](const TimestampBytes& t) {
    const FingerprintHalves halves = to_halves(timestamp_fingerprint(t));
    return table.emplace(t, IndexRow{t, 1, halves.h1, halves.h2, 1}).second;
  };
  for (std::uint64_t i = 0; i < kElements; ++i) insert(random_timestamp(i));
  const bool append = state.range(0) == 1;
  std::uint64_t i = append ? 0 : kElements;
  for (auto _ : state) {
    benchmark::DoNotOptimize(insert(append ? ascending_timestamp(i++) : random_timestamp(i++)));
  }
  state.SetItemsProcessed(state.iterations());
}

// Sixteen near-equal ranges, as reconciliation splits a differing range.
std::vector<std::size_t> sixteen_ends(std::size_t begin, std::size_t end) {
  std::vector<std::size_t> ends;
  const std::size_t count = end - begin;
  std::size_t position = begin;
  for (std::size_t bucket = 0; bucket < 16; ++bucket) {
    position += count / 16 + (bucket < count % 16 ? 1 : 0);
    ends.push_back(position);
  }
  return ends;
}

void BM_IndexFingerprintRanges(benchmark::State& state) {
  auto index = filled_index();
  const auto ends = sixteen_ends(0, kElements);
  for (auto _ : state) benchmark::DoNotOptimize(index->fingerprint_ranges(kOwner, ends, std::nullopt));
  state.SetItemsProcessed(state.iterations());
}

void BM_BaselineScanFingerprintRanges(benchmark::State& state) {
  std::map<TimestampBytes, FingerprintHalves> sorted;
  for (std::uint64_t i = 0; i < kElements; ++i) {
    const TimestampBytes t = random_timestamp(i);
    sorted.emplace(t, to_halves(timestamp_fingerprint(t)));
  }
  const std::vector<std::pair<TimestampBytes, FingerprintHalves>> list(sorted.begin(), sorted.end());
  const auto ends = sixteen_ends(0, list.size());
  for (auto _ : state) {
    std::vector<FingerprintRange> ranges;
    std::size_t position = 0;
    for (std::size_t r = 0; r < ends.size(); ++r) {
      FingerprintHalves sum;
      for (; position < ends[r]; ++position) sum ^= list[position].second;
      ranges.push_back({r + 1 < ends.size() ? UpperBound(list[position].first) : std::nullopt, from_halves(sum)});
    }
    benchmark::DoNotOptimize(ranges);
  }
  state.SetItemsProcessed(state.iterations());
}

Value blob(const TimestampBytes& t) { return Value(Bytes(t.begin(), t.end())); }

// An in-memory database with the index table, filled with kElements
// elements inside one transaction.
struct SqlFixture {
  Database db = Database::open_in_memory().value();
  std::unique_ptr<SqlTimestampIndex> index;

  SqlFixture() {
    (void)create_timestamp_table(db);
    index = std::make_unique<SqlTimestampIndex>(db);
    (void)db.execute("begin");
    for (std::uint64_t i = 0; i < kElements; ++i) (void)index->add(kOwner, random_timestamp(i), AddStrategy::kInsert);
    (void)db.execute("commit");
  }
};

void BM_SqlIndexAddAtRandomPositions(benchmark::State& state) {
  SqlFixture fixture;
  std::uint64_t i = kElements;
  for (auto _ : state) {
    benchmark::DoNotOptimize(fixture.index->add(kOwner, random_timestamp(i++), AddStrategy::kInsert));
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_SqlIndexAddAppended(benchmark::State& state) {
  SqlFixture fixture;
  std::uint64_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(fixture.index->add(kOwner, ascending_timestamp(i++), AddStrategy::kAppend));
  }
  state.SetItemsProcessed(state.iterations());
}

// The same rows inserted into a table like store_timestamp, each with its
// own fingerprint and level 1: one cached INSERT per element. Argument 0
// inserts at random positions, 1 appends.
void BM_BaselineSqlPlainInsert(benchmark::State& state) {
  Database db = Database::open_in_memory().value();
  (void)create_timestamp_table(db);
  const Value owner = Value(Bytes(kOwner.begin(), kOwner.end()));
  const auto insert = [&](const TimestampBytes& t) {
    const FingerprintHalves halves = to_halves(timestamp_fingerprint(t));
    const Value params[] = {owner, blob(t), Value(halves.h1), Value(halves.h2)};
    return db.execute("INSERT INTO store_timestamp (ownerId, t, h1, h2, c, l) VALUES (?, ?, ?, ?, 1, 1)", params);
  };
  (void)db.execute("begin");
  for (std::uint64_t i = 0; i < kElements; ++i) (void)insert(random_timestamp(i));
  (void)db.execute("commit");
  const bool append = state.range(0) == 1;
  std::uint64_t i = append ? 0 : kElements;
  for (auto _ : state) {
    benchmark::DoNotOptimize(insert(append ? ascending_timestamp(i++) : random_timestamp(i++)));
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_SqlIndexFingerprintRanges(benchmark::State& state) {
  SqlFixture fixture;
  const auto ends = sixteen_ends(0, kElements);
  for (auto _ : state) benchmark::DoNotOptimize(fixture.index->fingerprint_ranges(kOwner, ends, std::nullopt));
  state.SetItemsProcessed(state.iterations());
}

// The same sixteen ranges from one ordered scan of the table.
void BM_BaselineSqlScanFingerprintRanges(benchmark::State& state) {
  SqlFixture fixture;
  const Value owner = Value(Bytes(kOwner.begin(), kOwner.end()));
  const auto ends = sixteen_ends(0, kElements);
  for (auto _ : state) {
    const Value params[] = {owner};
    const auto rows = fixture.db.read("SELECT t FROM store_timestamp WHERE ownerId = ? ORDER BY t", params).value();
    std::vector<FingerprintRange> ranges;
    std::size_t position = 0;
    for (std::size_t r = 0; r < ends.size(); ++r) {
      FingerprintHalves sum;
      for (; position < ends[r]; ++position) {
        const Bytes& t = std::get<Bytes>(*rows[position].find("t"));
        TimestampBytes bytes;
        std::copy(t.begin(), t.end(), bytes.begin());
        sum ^= to_halves(timestamp_fingerprint(bytes));
      }
      ranges.push_back({std::nullopt, from_halves(sum)});
    }
    benchmark::DoNotOptimize(ranges);
  }
  state.SetItemsProcessed(state.iterations());
}

// Fixed iteration counts keep the index near 100,000 elements and build it
// once per benchmark.
BENCHMARK(BM_IndexAddAtRandomPositions)->Iterations(20'000);
BENCHMARK(BM_IndexAddAppended)->Iterations(20'000);
BENCHMARK(BM_BaselinePlainInsert)->Arg(0)->Arg(1)->Iterations(20'000);
BENCHMARK(BM_IndexFingerprintRanges)->Iterations(20'000);
BENCHMARK(BM_BaselineScanFingerprintRanges)->Iterations(200);
BENCHMARK(BM_SqlIndexAddAtRandomPositions)->Iterations(20'000);
BENCHMARK(BM_SqlIndexAddAppended)->Iterations(20'000);
BENCHMARK(BM_BaselineSqlPlainInsert)->Arg(0)->Arg(1)->Iterations(20'000);
BENCHMARK(BM_SqlIndexFingerprintRanges)->Iterations(2'000);
BENCHMARK(BM_BaselineSqlScanFingerprintRanges)->Iterations(20);

}  // namespace
}  // namespace jb::store

BENCHMARK_MAIN();
