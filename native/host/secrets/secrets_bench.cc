// Fallback write and read. Argon2id (19 MiB, 2 passes) dominates both; the
// baseline is one bare derivation, so write/read times read as ratios of it.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "native/crypto/random.h"
#include "native/host/secrets/fallback.h"
#include "native/test/temp_dir.h"

namespace jb::host::fallback {
namespace {

void BM_Argon2idBaseline(benchmark::State& state) {
  const Bytes salt = crypto::random_bytes(kSaltSize);
  for (auto _ : state) benchmark::DoNotOptimize(derive_key("fallback password", salt));
}
BENCHMARK(BM_Argon2idBaseline)->Unit(benchmark::kMillisecond);

void BM_FallbackWrite(benchmark::State& state) {
  jb::test::TempDir dir;
  for (auto _ : state) {
    if (!write_secret(dir.path(), "store.mnemonic", "fallback password", "twenty four words ...")) std::abort();
  }
}
BENCHMARK(BM_FallbackWrite)->Unit(benchmark::kMillisecond);

void BM_FallbackRead(benchmark::State& state) {
  jb::test::TempDir dir;
  if (!write_secret(dir.path(), "store.mnemonic", "fallback password", "twenty four words ...")) std::abort();
  for (auto _ : state) benchmark::DoNotOptimize(read_secret(dir.path(), "store.mnemonic", "fallback password"));
}
BENCHMARK(BM_FallbackRead)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace jb::host::fallback

BENCHMARK_MAIN();
