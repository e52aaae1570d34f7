// Local changes applied through the store (stamp, change log,
// last-writer-wins, fingerprint index, usage, clock; one transaction per
// request) in requests of 1 and of 1,000 changes, beside a baseline run in
// the same process: plain inserts of the same rows into an equivalent table
// (same columns, key and table options), one transaction per request, in a
// database opened the same way (an encrypted file).

#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "native/store/engine/store.h"
#include "native/test/temp_dir.h"

namespace jb::store {
namespace {

const DbSchema kSchema = {{{"note", {"content", "pinned", "pinColor", "timestamp", "stackId", "stackOrder"}}}, {}};
const OwnerId kOwner = OwnerId({3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5, 8, 9, 7, 9, 3});

DatabaseKeySource fixed_key() {
  const auto key = [] { return host::DatabaseKey{crypto::SecretBytes(Bytes(32, 0x5a))}; };
  return {[key](const std::filesystem::path&) -> tl::expected<std::optional<host::DatabaseKey>, std::string> {
            return std::optional<host::DatabaseKey>(key());
          },
          [key](const std::filesystem::path&) -> tl::expected<host::DatabaseKey, std::string> { return key(); }};
}

// A new note as the interface inserts one.
DbChange new_note(std::uint64_t i) {
  return DbChange{"note",
                  Id::random(),
                  {{"content", Value("Note number " + std::to_string(i) + " with a few words of text")},
                   {"pinned", Value(std::int64_t{0})},
                   {"pinColor", Value(nullptr)},
                   {"stackId", Value(nullptr)},
                   {"stackOrder", Value(nullptr)}},
                  true,
                  std::nullopt};
}

void BM_StoreLocalChanges(benchmark::State& state) {
  test::TempDir dir;
  StoreOptions options;
  options.data_dir = dir.path();
  options.keys = fixed_key();
  auto store = std::move(Store::start(std::move(options), kSchema).value());
  const auto per_request = static_cast<std::size_t>(state.range(0));
  std::uint64_t i = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<LocalChange> request;
    request.reserve(per_request);
    for (std::size_t k = 0; k < per_request; ++k) request.push_back({new_note(i++), kOwner});
    state.ResumeTiming();
    if (!store->apply_local_changes(request)) state.SkipWithError("apply_local_changes failed");
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * per_request));
}

// The rows the store writes for the same changes (id, owner, createdAt and
// the declared columns), inserted as they are.
void BM_BaselinePlainInserts(benchmark::State& state) {
  test::TempDir dir;
  auto db = Database::open(dir.path() / "plain.db", Bytes(32, 0x5a)).value();
  (void)db.execute(create_table_sql(kSchema.tables.front()));
  const Value owner = Value(kOwner.text());
  const auto per_request = static_cast<std::size_t>(state.range(0));
  std::uint64_t i = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<DbChange> request;
    request.reserve(per_request);
    for (std::size_t k = 0; k < per_request; ++k) request.push_back(new_note(i++));
    state.ResumeTiming();
    auto done = db.transaction([&]() -> tl::expected<void, SqliteError> {
      for (const DbChange& change : request) {
        const Value params[] = {Value(change.id.text()),   owner,
                                Value(std::string("2023-11-14T22:13:20.000Z")), change.values[0].second,
                                change.values[1].second,   change.values[2].second,
                                change.values[3].second,   change.values[4].second};
        auto inserted = db.execute(
            "INSERT INTO note (id, ownerId, createdAt, content, pinned, pinColor, stackId, stackOrder) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
            params);
        if (!inserted) return tl::unexpected(std::move(inserted.error()));
      }
      return {};
    });
    if (!done) state.SkipWithError("insert failed");
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * per_request));
}

BENCHMARK(BM_StoreLocalChanges)->Arg(1)->Iterations(2'000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BaselinePlainInserts)->Arg(1)->Iterations(2'000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StoreLocalChanges)->Arg(1'000)->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BaselinePlainInserts)->Arg(1'000)->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace jb::store

BENCHMARK_MAIN();
