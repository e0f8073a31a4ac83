// Runs per second of the model for two conditions, beside the draw-bound limit (the
// same number of std::mt19937 draws, seeded per run, with no model around them) and a
// batch on one and on two threads, and on one with every statistic. A table at the end
// puts the figures side by side, each the best of the repetitions asked for
// (--benchmark_repetitions=N).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "experiment/batch.h"
#include "experiment/sweep.h"
#include "model/chosen_parameters.h"
#include "model/random_source.h"
#include "model/run.h"
#include "model/run_host.h"

namespace {

using tesmara::BatchRunSeed;
using tesmara::Choices;

constexpr std::uint64_t BaseSeed = 20240601;

// The cheapest and the dearest condition of the grid.
constexpr Choices Bell10{0, 1};
constexpr Choices Bimodal40{2, 3};

struct BenchCondition {
  const char* Name;  // in the table
  const char* Key;   // in the benchmarks' names
};
constexpr std::array<BenchCondition, 2> Conditions{{
    {"bell/10%", "bell_10"},
    {"bimodal/40%", "bimodal_40"},
}};

// Average draws of a run of the condition, over many seeds.
double DrawsPerRun(const Choices& choice) {
  tesmara::RunHost host;
  tesmara::MersenneSource source;
  tesmara::ModelRun run(host, source, tesmara::NoPause);
  run.UseParameters(tesmara::ChosenParameters(choice));
  constexpr int Runs = 20000;
  std::uint64_t draws = 0;
  for (int i = 0; i < Runs; ++i) {
    run.UseSeed(BatchRunSeed(BaseSeed, static_cast<std::uint64_t>(i)));
    run.RunSimulation();
    draws += source.Draws();
  }
  return static_cast<double>(draws) / Runs;
}

// Single runs with the model's parameters given, as a batch runs them.
void Run(benchmark::State& state, Choices choice) {
  tesmara::RunHost host;
  tesmara::MersenneSource source;
  tesmara::ModelRun run(host, source, tesmara::NoPause);
  run.UseParameters(tesmara::ChosenParameters(choice));
  std::uint64_t i = 0;
  while (state.KeepRunning()) {
    run.UseSeed(BatchRunSeed(BaseSeed, i++));
    run.RunSimulation();
    benchmark::DoNotOptimize(run.State().StatM);
  }
  state.SetItemsProcessed(state.iterations());
}

// Seeding std::mt19937 for each run and taking as many draws as an average run does.
void DrawBound(benchmark::State& state, Choices choice) {
  const auto draws = static_cast<std::uint64_t>(std::llround(DrawsPerRun(choice)));
  std::uint64_t i = 0;
  while (state.KeepRunning()) {
    std::mt19937 engine(BatchRunSeed(BaseSeed, i++));
    double sum = 0.0;
    for (std::uint64_t d = 0; d < draws; ++d) sum += static_cast<double>(engine()) * 0x1p-32;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["draws/run"] = static_cast<double>(draws);
}

// Seeding our generator alone: a run reseeds once.
void Seed(benchmark::State& state) {
  tesmara::MersenneSource source;
  std::uint32_t seed = 1;
  while (state.KeepRunning()) {
    source.Seed(seed++);
    benchmark::DoNotOptimize(source.NextReal());
  }
  state.SetItemsProcessed(state.iterations());
}

// Seeding our generator a group at a time, as a batch does; items are seeds.
void SeedGroup(benchmark::State& state) {
  tesmara::MersenneSource source;
  std::array<std::uint32_t, tesmara::MersenneSource::GroupSize> seeds{};
  std::uint32_t seed = 1;
  while (state.KeepRunning()) {
    for (std::uint32_t& s : seeds) s = seed++;
    source.PrepareSeeds(seeds);
    for (const std::uint32_t s : seeds) {
      source.Seed(s);
      benchmark::DoNotOptimize(source.NextReal());
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(seeds.size()));
}

// A batch of one condition with these statistics; items are runs.
void BatchOf(benchmark::State& state, Choices choice, tesmara::StatisticList statistics,
             unsigned threads) {
  tesmara::BatchOptions options;
  options.Runs = 40'000;
  options.Conditions = {tesmara::ChoicesCondition(choice)};
  options.Seed = BaseSeed;
  options.Threads = threads;
  options.Statistics = statistics;
  while (state.KeepRunning()) {
    auto summary = tesmara::RunBatch(options);
    benchmark::DoNotOptimize(summary);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(options.Runs));
}

// The usual M, Pd and Var, on the threads the argument gives.
void Batch(benchmark::State& state, Choices choice) {
  BatchOf(state, choice, tesmara::DefaultStatistics, static_cast<unsigned>(state.range(0)));
}

// Every statistic of the table on one thread: those the record does not keep are worked
// out from each period's shares as the runs go.
void BatchEveryStatistic(benchmark::State& state, Choices choice) {
  BatchOf(state, choice, tesmara::StatisticTable, 1);
}

BENCHMARK_CAPTURE(Run, bell_10, Bell10);
BENCHMARK_CAPTURE(Run, bimodal_40, Bimodal40);
BENCHMARK_CAPTURE(DrawBound, bell_10, Bell10);
BENCHMARK_CAPTURE(DrawBound, bimodal_40, Bimodal40);
BENCHMARK(Seed);
BENCHMARK(SeedGroup);
BENCHMARK_CAPTURE(Batch, bell_10, Bell10)
    ->Arg(1)
    ->Arg(2)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Batch, bimodal_40, Bimodal40)
    ->Arg(1)
    ->Arg(2)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BatchEveryStatistic, bell_10, Bell10)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BatchEveryStatistic, bimodal_40, Bimodal40)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The console's report, and the best runs/s of every benchmark for the closing table.
class SideBySideReporter final : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& reports) override {
    ConsoleReporter::ReportRuns(reports);
    for (const Run& run : reports) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      const auto rate = run.counters.find("items_per_second");
      if (rate == run.counters.end()) continue;
      const std::string& args = run.run_name.args;
      double& best = Best[run.run_name.function_name + (args.empty() ? "" : "/" + args)];
      best = std::max(best, static_cast<double>(rate->second));
    }
  }

  double Get(const std::string& name) const {
    const auto found = Best.find(name);
    return found == Best.end() ? 0.0 : found->second;
  }

 private:
  std::map<std::string, double> Best;
};

double Ratio(double a, double b) {
  return b > 0.0 ? a / b : 0.0;
}

void PrintTable(const SideBySideReporter& reporter) {
  std::printf("\nRuns per second, best of the repetitions:\n");
  std::printf("%-12s %11s %11s %7s %11s %11s %8s %11s\n", "condition", "run", "draw-bound", "ratio",
              "batch 1 th", "batch 2 th", "scaling", "all stats");
  for (const BenchCondition& c : Conditions) {
    const std::string key = c.Key;
    const double run = reporter.Get("Run/" + key);
    const double bound = reporter.Get("DrawBound/" + key);
    const double one = reporter.Get("Batch/" + key + "/1");
    const double two = reporter.Get("Batch/" + key + "/2");
    const double every = reporter.Get("BatchEveryStatistic/" + key);
    std::printf("%-12s %11.0f %11.0f %7.2f %11.0f %11.0f %8.2f %11.0f\n", c.Name, run, bound,
                Ratio(run, bound), one, two, Ratio(two, one), every);
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

  SideBySideReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  PrintTable(reporter);
  return 0;
}
