// The chart core drawing the three panels of a run, as the window does: the start-up
// screen, the chosen distribution, the process charts cleared and each period shown.
// The run's periods are recorded beforehand, so only the drawing is measured.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "charts/chart_panels.h"
#include "charts/charts.h"
#include "model/chosen_parameters.h"
#include "model/random_source.h"
#include "model/run.h"
#include "model/run_host.h"

namespace {

using namespace tesmara;

constexpr charts::TSystemColors Colors{0xFFFFFF, 0xEFEFEF, 0x000000, 0xDCFFFF, 0xCACACA};

// Keeps the state of every period a run shows.
class PeriodRecorder : public RunHost {
 public:
  void ShowPeriodCharts(const TRunState& state) override { Periods.push_back(state); }
  std::vector<TRunState> Periods;
};

std::vector<TRunState> PeriodsOf(Choices choice, std::uint32_t seed) {
  PeriodRecorder host;
  MersenneSource source;
  ModelRun run(host, source, NoPause);
  run.UseParameters(ChosenParameters(choice));
  run.UseSeed(seed);
  run.RunSimulation();
  return host.Periods;
}

void ChartsOfARun(benchmark::State& bench) {
  const Choices choice{2, 3};
  const std::vector<TRunState> periods = PeriodsOf(choice, 42);
  charts::ChartPanels panels(Colors);
  for (auto _ : bench) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the library's loop
    charts::DrawStartUpScreen(panels);
    charts::DrawGraphPop(panels.GraphPop, static_cast<std::uint8_t>(choice.Dist));
    charts::ClearGraphProcess(panels.GraphProcess);
    for (const TRunState& state : periods)
      charts::ShowPeriod(panels.GraphPerception, panels.GraphProcess, state);
    benchmark::DoNotOptimize(panels.GraphProcess.Pixels().data());
  }
}
BENCHMARK(ChartsOfARun)->Unit(benchmark::kMicrosecond);

// The texts alone: every label of the three panels, as their clearing draws them.
void ChartTexts(benchmark::State& bench) {
  charts::TCanvas canvas(charts::GraphProcessWidth, charts::GraphProcessHeight, Colors);
  canvas.Font.Name = "Times New Roman";
  canvas.Font.Style = {charts::TFontStyle::Bold};
  for (auto _ : bench) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the library's loop
    canvas.TextOut(30, 10, "Distribution of population");
    canvas.TextOut(40, 20, ": Bimodal");
    for (int n = 1; n <= 7; ++n) canvas.TextOut(20 * n + 17, 186, std::to_string(n));
    for (const char* text : {"Ingroup", "Outgroup", "M", "Pd", "Var", "time"})
      canvas.TextOut(100, 100, text);
    benchmark::DoNotOptimize(canvas.Pixels().data());
  }
}
BENCHMARK(ChartTexts)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
