// Runs per second of the model for two conditions, beside the draw-bound limit (the
// same number of std::mt19937 draws, seeded per run, with no model around them) and a
// batch on one and on two threads, and on one with every statistic; and the limit that the
// program's own generator sets, as a batch calls it, on each of its SIMD paths and as it was
// before them. Tables at the end put the figures side by side, each the best of the
// repetitions asked for (--benchmark_repetitions=N).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "experiment/batch.h"
#include "experiment/sweep.h"
#include "model/chosen_parameters.h"
#include "model/random_source.h"
#include "model/run.h"
#include "model/run_host.h"
#include "todays_twister.h"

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

// The generator alone as a batch calls it: the seeds of a group prepared together, then each
// run's draws taken one at a time (as many as an average run of the condition takes). Items
// are runs.
template <typename Source>
void OwnDraws(benchmark::State& state, Source& source, std::uint64_t draws) {
  std::array<std::uint32_t, Source::GroupSize> seeds{};
  std::uint64_t i = 0;
  while (state.KeepRunningBatch(static_cast<benchmark::IterationCount>(seeds.size()))) {
    for (std::uint32_t& seed : seeds) seed = BatchRunSeed(BaseSeed, i++);
    source.PrepareSeeds(seeds);
    // The draws' bits folded together: a chain of one cycle a draw, where a sum of doubles
    // would wait for the adder's latency and bound the loop before the generator does.
    std::uint64_t folded = 0;
    for (const std::uint32_t seed : seeds) {
      source.Seed(seed);
      for (std::uint64_t d = 0; d < draws; ++d) {
        folded ^= std::bit_cast<std::uint64_t>(source.NextReal());
      }
    }
    // A copy is handed over: the fold itself, its address never taken, stays in a register.
    std::uint64_t total = folded;
    benchmark::DoNotOptimize(total);
  }
  state.SetItemsProcessed(state.iterations());
}

// An average run's draws of a condition, worked out once.
std::uint64_t AverageDraws(Choices choice) {
  static std::map<std::pair<int, int>, std::uint64_t> known;
  const auto [at, added] = known.try_emplace({choice.Dist, choice.Rate}, 0);
  if (added) at->second = static_cast<std::uint64_t>(std::llround(DrawsPerRun(choice)));
  return at->second;
}

// A path this machine has not is skipped.
bool PathHere(benchmark::State& state, tesmara::TwisterPath path) {
  const std::vector<tesmara::TwisterPath> paths = tesmara::TwisterPaths();
  if (std::find(paths.begin(), paths.end(), path) != paths.end()) return true;
  state.SkipWithError("not on this machine");
  return false;
}

void OwnDrawBound(benchmark::State& state, tesmara::TwisterPath path, Choices choice) {
  if (!PathHere(state, path)) return;
  tesmara::MersenneSource source;
  source.UsePath(path);
  OwnDraws(state, source, AverageDraws(choice));
}

void TodaysDrawBound(benchmark::State& state, Choices choice) {
  tesmara::bench::TodaysTwister source;
  OwnDraws(state, source, AverageDraws(choice));
}

// Runs of the model as a batch's thread runs them, seeds prepared a group at a time, with the
// generator given: the program's own on a path, or the one before its SIMD paths.
template <typename Source>
void GroupedRuns(benchmark::State& state, Source& source, Choices choice) {
  tesmara::RunHost host;
  tesmara::ModelRun run(host, source, tesmara::NoPause);
  run.UseParameters(tesmara::ChosenParameters(choice));
  std::array<std::uint32_t, Source::GroupSize> seeds{};
  std::uint64_t i = 0;
  while (state.KeepRunningBatch(static_cast<benchmark::IterationCount>(seeds.size()))) {
    for (std::uint32_t& seed : seeds) seed = BatchRunSeed(BaseSeed, i++);
    source.PrepareSeeds(seeds);
    for (const std::uint32_t seed : seeds) {
      run.UseSeed(seed);
      run.RunSimulation();
      benchmark::DoNotOptimize(run.State().StatM);
    }
  }
  state.SetItemsProcessed(state.iterations());
}

void OwnRuns(benchmark::State& state, tesmara::TwisterPath path, Choices choice) {
  if (!PathHere(state, path)) return;
  tesmara::MersenneSource source;
  source.UsePath(path);
  GroupedRuns(state, source, choice);
}

void TodaysRuns(benchmark::State& state, Choices choice) {
  tesmara::bench::TodaysTwister source;
  GroupedRuns(state, source, choice);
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
BENCHMARK_CAPTURE(TodaysDrawBound, bell_10, Bell10);
BENCHMARK_CAPTURE(TodaysDrawBound, bimodal_40, Bimodal40);
BENCHMARK_CAPTURE(TodaysRuns, bell_10, Bell10);
BENCHMARK_CAPTURE(TodaysRuns, bimodal_40, Bimodal40);
// Named by TwisterPathName, as the closing table finds them.
BENCHMARK_CAPTURE(OwnDrawBound, scalar_bell_10, tesmara::TwisterPath::Scalar, Bell10);
BENCHMARK_CAPTURE(OwnDrawBound, scalar_bimodal_40, tesmara::TwisterPath::Scalar, Bimodal40);
BENCHMARK_CAPTURE(OwnRuns, scalar_bell_10, tesmara::TwisterPath::Scalar, Bell10);
BENCHMARK_CAPTURE(OwnRuns, scalar_bimodal_40, tesmara::TwisterPath::Scalar, Bimodal40);
#if defined(__x86_64__) || defined(__i386__)
BENCHMARK_CAPTURE(OwnDrawBound, SSE2_bell_10, tesmara::TwisterPath::Sse2, Bell10);
BENCHMARK_CAPTURE(OwnDrawBound, SSE2_bimodal_40, tesmara::TwisterPath::Sse2, Bimodal40);
BENCHMARK_CAPTURE(OwnRuns, SSE2_bell_10, tesmara::TwisterPath::Sse2, Bell10);
BENCHMARK_CAPTURE(OwnRuns, SSE2_bimodal_40, tesmara::TwisterPath::Sse2, Bimodal40);
BENCHMARK_CAPTURE(OwnDrawBound, AVX2_bell_10, tesmara::TwisterPath::Avx2, Bell10);
BENCHMARK_CAPTURE(OwnDrawBound, AVX2_bimodal_40, tesmara::TwisterPath::Avx2, Bimodal40);
BENCHMARK_CAPTURE(OwnRuns, AVX2_bell_10, tesmara::TwisterPath::Avx2, Bell10);
BENCHMARK_CAPTURE(OwnRuns, AVX2_bimodal_40, tesmara::TwisterPath::Avx2, Bimodal40);
#elif defined(__aarch64__)
BENCHMARK_CAPTURE(OwnDrawBound, NEON_bell_10, tesmara::TwisterPath::Neon, Bell10);
BENCHMARK_CAPTURE(OwnDrawBound, NEON_bimodal_40, tesmara::TwisterPath::Neon, Bimodal40);
BENCHMARK_CAPTURE(OwnRuns, NEON_bell_10, tesmara::TwisterPath::Neon, Bell10);
BENCHMARK_CAPTURE(OwnRuns, NEON_bimodal_40, tesmara::TwisterPath::Neon, Bimodal40);
#endif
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

std::string OwnName(const char* benchmark, tesmara::TwisterPath path, const std::string& key) {
  return std::string(benchmark) + "/" + tesmara::TwisterPathName(path) + "_" + key;
}

// The own generator's limits on its paths, before them, and the runs of one thread with it.
void PrintGeneratorTable(const SideBySideReporter& reporter) {
  const std::vector<tesmara::TwisterPath> paths = tesmara::TwisterPaths();
  std::printf("\nThe own generator alone, runs per second, before its SIMD paths and on each:\n");
  std::printf("%-12s %11s", "condition", "before");
  for (const tesmara::TwisterPath path : paths)
    std::printf(" %11s", tesmara::TwisterPathName(path));
  std::printf(" %8s\n", "widest");
  for (const BenchCondition& c : Conditions) {
    const double before = reporter.Get(std::string("TodaysDrawBound/") + c.Key);
    std::printf("%-12s %11.0f", c.Name, before);
    for (const tesmara::TwisterPath path : paths) {
      std::printf(" %11.0f", reporter.Get(OwnName("OwnDrawBound", path, c.Key)));
    }
    std::printf(" %8.2f\n",
                Ratio(reporter.Get(OwnName("OwnDrawBound", paths.back(), c.Key)), before));
  }
  std::printf(
      "\nOne thread's runs per second (seeds prepared in groups), and against the limit before:\n");
  std::printf("%-12s %11s", "condition", "before");
  for (const tesmara::TwisterPath path : paths)
    std::printf(" %11s", tesmara::TwisterPathName(path));
  std::printf(" %11s %14s %13s\n", "batch 1 th", "widest/limit", "batch/limit");
  for (const BenchCondition& c : Conditions) {
    const double limit = reporter.Get(std::string("TodaysDrawBound/") + c.Key);
    std::printf("%-12s %11.0f", c.Name, reporter.Get(std::string("TodaysRuns/") + c.Key));
    for (const tesmara::TwisterPath path : paths) {
      std::printf(" %11.0f", reporter.Get(OwnName("OwnRuns", path, c.Key)));
    }
    const double batch = reporter.Get(std::string("Batch/") + c.Key + "/1");
    std::printf(" %11.0f %14.2f %13.2f\n", batch,
                Ratio(reporter.Get(OwnName("OwnRuns", paths.back(), c.Key)), limit),
                Ratio(batch, limit));
  }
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
  PrintGeneratorTable(reporter);
  return 0;
}
