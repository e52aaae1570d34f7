// Owner derivations per second. The baseline is one HMAC-SHA-512 (the unit
// a SLIP-0021 step costs); an account owner takes 9 of them, a shard owner
// one per path label more. Compare the rates within one run.
#include <benchmark/benchmark.h>

#include <array>
#include <string>

#include "native/crypto/digest.h"
#include "native/crypto/random.h"
#include "native/store/account/owner.h"
#include "native/store/account/service_key.h"

namespace jb::account {
namespace {

const char* const kPhrase =
    "hamster diagram private dutch cause delay private meat slide toddler razor book happy fancy gospel tennis "
    "maple dilemma loan word shrug inflict delay length";

void BM_HmacSha512Baseline(benchmark::State& state) {
  const Bytes key = crypto::random_bytes(32);
  const Bytes data = crypto::random_bytes(32);
  for (auto _ : state) benchmark::DoNotOptimize(crypto::hmac_sha512(key, data));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HmacSha512Baseline);

void BM_AppOwnerFromSecret(benchmark::State& state) {
  const Bytes secret = crypto::random_bytes(32);
  for (auto _ : state) benchmark::DoNotOptimize(app_owner_from_secret(secret));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AppOwnerFromSecret);

void BM_AppOwnerFromPhrase(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(app_owner_from_mnemonic(kPhrase));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AppOwnerFromPhrase);

void BM_NotebookShardOwner(benchmark::State& state) {
  const Owner parent = create_app_owner();
  const std::array<std::string, 3> path = {"jotter-box", "notebook", "0b6f2c5e-8a43-4c1e-9d55-3f1e2a7b9c10"};
  for (auto _ : state) benchmark::DoNotOptimize(shard_owner(parent, path));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NotebookShardOwner);

// PBKDF2 with 2048 rounds dominates; derived again for every signed request.
void BM_ServiceKeyFromPhrase(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(service_key_from_mnemonic(kPhrase));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ServiceKeyFromPhrase);

}  // namespace
}  // namespace jb::account

BENCHMARK_MAIN();
