// Encrypted (SQLCipher 4 format) against plain SQLite through the same
// driver, in one run: many inserts in one transaction, and point selects by
// primary key. Prints the encrypted/plain time ratio of each pair at the end.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "native/store/db/database.h"
#include "native/test/temp_dir.h"

namespace jb::store {
namespace {

constexpr std::int64_t kRows = 10000;

// Each run uses the same 32-byte key, the length Database::open() requires.
Bytes bench_key() { return Bytes(32, 0x5a); }

std::optional<Database> open_fresh(const std::filesystem::path& path, bool encrypted) {
  // Removing the file first makes every open start from an empty database, so each timed insert
  // run writes the same rows into the same empty table.
  std::filesystem::remove(path);
  const Bytes key = bench_key();
  auto db = Database::open(path, encrypted ? std::optional<ByteView>(key) : std::nullopt);
  // An empty optional means either the open or the table creation failed; callers only need to
  // know setup did not work.
  if (!db || !db->execute("CREATE TABLE note (id INTEGER PRIMARY KEY, content TEXT, flags INTEGER)")) return {};
  return std::move(*db);
}

// Row i has id i, a text of similar length for every row, and flags i % 4 in 0..3; for example i =
// 6 gives flags 2.
std::vector<Value> note_row(std::int64_t i) {
  return {Value(i), Value("note number " + std::to_string(i) + " with some ordinary text to fill a bubble"),
          Value(i % 4)};
}

// All kRows inserts share one transaction; the first failing insert returns its error, which rolls
// back every row. Returns true only after the commit.
bool insert_notes(Database& db) {
  auto done = db.transaction([&]() -> tl::expected<void, SqliteError> {
    for (std::int64_t i = 1; i <= kRows; ++i) {
      const std::vector<Value> row = note_row(i);
      if (auto inserted = db.execute("INSERT INTO note VALUES (?, ?, ?)", row); !inserted) {
        return tl::unexpected(inserted.error());
      }
    }
    return {};
  });
  return done.has_value();
}

void BM_InsertInOneTransaction(benchmark::State& state, bool encrypted) {
  jb::test::TempDir dir;
  const auto path = dir.path() / "bench.db";
  for (auto _ : state) {
    // Opening, creating the table and closing run with the clock paused, so only the inserts and
    // their commit are timed.
    state.PauseTiming();
    std::optional<Database> db = open_fresh(path, encrypted);
    if (!db) {
      state.SkipWithError("open failed");
      break;
    }
    state.ResumeTiming();
    if (!insert_notes(*db)) {
      state.SkipWithError("insert failed");
      break;
    }
    state.PauseTiming();
    db.reset();
    state.ResumeTiming();
  }
  // Counting kRows items per iteration makes the reported rate rows per second.
  state.SetItemsProcessed(state.iterations() * kRows);
}

// The table is filled once; each iteration then times one select of a random id through the same
// SQL text.
void BM_PointSelect(benchmark::State& state, bool encrypted) {
  jb::test::TempDir dir;
  const auto path = dir.path() / "bench.db";
  std::optional<Database> db = open_fresh(path, encrypted);
  if (!db || !insert_notes(*db)) {
    state.SkipWithError("setup failed");
    return;
  }
  // A fixed seed gives the plain and encrypted runs the same sequence of ids.
  std::mt19937_64 random(42);
  std::uniform_int_distribution<std::int64_t> pick(1, kRows);
  std::vector<Value> id = {Value(std::int64_t{0})};
  for (auto _ : state) {
    id[0] = pick(random);
    auto rows = db->execute("SELECT id, content, flags FROM note WHERE id = ?", id);
    // Every id from 1 to kRows was inserted, so exactly one row must come back.
    if (!rows || rows->rows.size() != 1) {
      state.SkipWithError("select failed");
      break;
    }
    benchmark::DoNotOptimize(rows);
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK_CAPTURE(BM_InsertInOneTransaction, plain, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_InsertInOneTransaction, encrypted, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_PointSelect, plain, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_PointSelect, encrypted, true)->Unit(benchmark::kMicrosecond);

// Keeps the time per iteration of every benchmark (the median when runs are
// repeated) to print the ratios afterwards.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Stores one time pair per benchmark name. A median aggregate replaces a single-run time, and
  // once a median is stored, later single runs no longer overwrite it.
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (!median && run.run_type != Run::RT_Iteration) continue;
      Times& times = times_[run.run_name.str()];
      if (times.from_median && !median) continue;
      times = {run.GetAdjustedRealTime(), run.GetAdjustedCPUTime(), median};
    }
  }

  // Pairs each "/plain" name with its "/encrypted" counterpart; for example "BM_PointSelect/plain"
  // becomes "BM_PointSelect/encrypted". A ratio of 2.0 means the encrypted variant took twice as
  // long, and a plain time of zero or less is skipped to avoid dividing by it.
  void print_ratios() const {
    for (const auto& [name, plain] : times_) {
      const auto at = name.find("/plain");
      if (at == std::string::npos) continue;
      std::string counterpart = name;
      // 6 is the length of "/plain".
      counterpart.replace(at, 6, "/encrypted");
      const auto encrypted = times_.find(counterpart);
      if (encrypted == times_.end() || plain.real <= 0 || plain.cpu <= 0) continue;
      std::printf("ratio %s encrypted/plain: %.3f (real time), %.3f (CPU time)\n", name.substr(0, at).c_str(),
                  encrypted->second.real / plain.real, encrypted->second.cpu / plain.cpu);
    }
  }

 private:
  struct Times {
    double real = 0;
    double cpu = 0;
    bool from_median = false;
  };
  std::map<std::string, Times> times_;
};

}  // namespace
}  // namespace jb::store

int main(int argc, char** argv) {
  // The machine is shared and noisy: by default both variants are repeated,
  // interleaved at random, and compared by their medians.
  std::vector<char*> args(argv, argv + argc);
  // Mutable char arrays, because argv holds char* and not const char*.
  char repetitions[] = "--benchmark_repetitions=5";
  char interleave[] = "--benchmark_enable_random_interleaving=true";
  char aggregates[] = "--benchmark_report_aggregates_only=true";
  // The defaults apply only when no argument is given; any argument turns all three off.
  if (argc == 1) args.insert(args.end(), {repetitions, interleave, aggregates});
  argc = static_cast<int>(args.size());
  argv = args.data();
  // Initialize() removes the flags it knows, so anything left is unrecognised and ends the run
  // with status 1.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  jb::store::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_ratios();
  benchmark::Shutdown();
  return 0;
}
