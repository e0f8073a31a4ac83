// Runs per second of the model, beside the draw-bound limit: the same number of
// draws from the same generator with no model around them. And a batch on one
// and on two threads.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "cli/batch.h"
#include "model/choice_host.h"
#include "model/random_source.h"
#include "model/run.h"

namespace {

using tesmara::cli::BatchRunSeed;

constexpr std::uint64_t BaseSeed = 20240601;

// Average draws of a run (bell, 10%), over many seeds.
double DrawsPerRun() {
  static const double average = [] {
    tesmara::ChoiceHost host;
    tesmara::MersenneSource source;
    tesmara::TRun run(host, source, tesmara::NoPause);
    constexpr int Runs = 20000;
    std::uint64_t draws = 0;
    for (int i = 0; i < Runs; ++i) {
      run.UseSeed(BatchRunSeed(BaseSeed, static_cast<std::uint64_t>(i)));
      run.RunSimulation();
      draws += source.Draws();
    }
    return static_cast<double>(draws) / Runs;
  }();
  return average;
}

void BM_Run(benchmark::State& state) {
  tesmara::ChoiceHost host;
  tesmara::MersenneSource source;
  tesmara::TRun run(host, source, tesmara::NoPause);
  std::uint64_t i = 0;
  while (state.KeepRunning()) {
    run.UseSeed(BatchRunSeed(BaseSeed, i++));
    run.RunSimulation();
    benchmark::DoNotOptimize(run.State().StatM);
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["draws/run"] = DrawsPerRun();
}
BENCHMARK(BM_Run);

// A run's seeding and its draws, without the model.
void BM_DrawBound(benchmark::State& state) {
  tesmara::MersenneSource source;
  const auto draws = static_cast<std::uint64_t>(std::llround(DrawsPerRun()));
  std::uint64_t i = 0;
  while (state.KeepRunning()) {
    source.Seed(BatchRunSeed(BaseSeed, i++));
    double sum = 0.0;
    for (std::uint64_t d = 0; d < draws; ++d) sum += source.NextReal();
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["draws/run"] = static_cast<double>(draws);
}
BENCHMARK(BM_DrawBound);

// The draws alone, without reseeding the generator for every run.
void BM_DrawsOnly(benchmark::State& state) {
  tesmara::MersenneSource source(1);
  const auto draws = static_cast<std::uint64_t>(std::llround(DrawsPerRun()));
  while (state.KeepRunning()) {
    double sum = 0.0;
    for (std::uint64_t d = 0; d < draws; ++d) sum += source.NextReal();
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DrawsOnly);

// Seeding the generator alone: a run reseeds once.
void BM_Seed(benchmark::State& state) {
  tesmara::MersenneSource source;
  std::uint32_t seed = 1;
  while (state.KeepRunning()) {
    source.Seed(seed++);
    benchmark::DoNotOptimize(source.NextReal());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Seed);

// A batch of one condition on 1 and 2 threads; items are runs.
void BM_Batch(benchmark::State& state) {
  tesmara::cli::BatchOptions options;
  options.Runs = 40'000;
  options.Conditions = {{0, 1}};
  options.Seed = BaseSeed;
  options.Threads = static_cast<unsigned>(state.range(0));
  while (state.KeepRunning()) {
    auto summary = tesmara::cli::RunBatch(options);
    benchmark::DoNotOptimize(summary);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(options.Runs));
}
BENCHMARK(BM_Batch)->Arg(1)->Arg(2)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
