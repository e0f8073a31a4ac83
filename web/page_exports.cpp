// What the page calls: the window's run and panels, and a batch of one condition, over plain
// numbers and pointers so that the page's script needs no binding library.
#include <emscripten/emscripten.h>

#include <array>
#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "charts/chart_run_host.h"
#include "charts/charts.h"
#include "experiment/batch.h"
#include "experiment/batch_report.h"
#include "experiment/statistics.h"
#include "experiment/sweep.h"
#include "model/chosen_parameters.h"
#include "model/run.h"

namespace tesmara::web {

namespace {

// The colours of Qt's own palette, which `tesmara render` draws with on its offscreen
// platform: the page's panels are those pictures, pixel for pixel.
constexpr charts::TSystemColors RenderColors{0xFFFFFF, 0xEFEFEF, 0x000000, 0xDCFFFF, 0xCACACA};

// One period as the run left it when it showed the period: its numbers and its two
// changing panels.
struct PeriodShown {
  std::int32_t Period = 0;
  std::uint64_t Draws = 0;
  std::int32_t MemCount = 0;
  ByGroupAndValue<double> Perceived{};
  // Of each statistic the window charts (M, Pd, Var), by group.
  std::array<FixedArray<double, 1, GroupCount>, 3> Stats{};
  FixedArray<bool, 1, GroupCount> NoData{};
  charts::TCanvas Perception;
  charts::TCanvas Process;
};

// The window's side of a run on the page. The run is the window's own loop, done at once
// without its pause; the page then shows the periods one by one with a pause of its own
// in between, since a page must not block while it waits. So each period's numbers and
// panels are kept as the run shows them.
class PageHost : public charts::ChartRunHost {
 public:
  explicit PageHost(charts::ChartPanels& panels) : ChartRunHost(panels), Panels(panels) {}

  void ShowPeriodCharts(const TRunState& state) override {
    ChartRunHost::ShowPeriodCharts(state);
    PeriodShown shown{.Period = state.Period,
                      .MemCount = state.MemCount,
                      .Perceived = state.Perceived,
                      .Perception = Panels.GraphPerception,
                      .Process = Panels.GraphProcess};
    for (int g = 1; g <= GroupCount; ++g) {
      for (std::size_t s = 0; s < shown.Stats.size(); ++s)
        shown.Stats[s][g] = (state.*DefaultStatistics[s].InRecord)[g][state.Period];
      shown.NoData[g] = state.NoData[g][state.Period];
    }
    Periods.push_back(std::move(shown));
  }

  // The draws a period took: those up to its statistics, less the periods' before.
  void StepDone(RunStep step, const TRunState&, std::uint64_t draws) override {
    if (step == RunStep::ShowPeriod && !Periods.empty()) {
      Periods.back().Draws = draws - DrawsSoFar;
      DrawsSoFar = draws;
    }
  }

  void Forget() {
    Periods.clear();
    DrawsSoFar = 0;
  }

  std::vector<PeriodShown> Periods;

 private:
  charts::ChartPanels& Panels;
  std::uint64_t DrawsSoFar = 0;
};

// The page's one window: its panels, its run, and how far the page has shown the last run.
struct PageWindow {
  PageWindow() { charts::DrawStartUpScreen(Panels); }

  charts::ChartPanels Panels{RenderColors};
  PageHost Host{Panels};
  MersenneSource Source;
  ModelRun Run{Host, Source, NoPause};
  int Shown = 0;  // periods of the last run shown so far

  const PeriodShown* Current() const {
    return Shown > 0 ? &Host.Periods[static_cast<std::size_t>(Shown - 1)] : nullptr;
  }
  // The panel as the page shows it now: while a run is shown, its period's picture.
  const charts::TCanvas& Panel(int panel) const {
    const PeriodShown* period = Current();
    switch (panel) {
      case 0:
        return Panels.GraphPop;
      case 1:
        return period != nullptr ? period->Perception : Panels.GraphPerception;
      default:
        return period != nullptr ? period->Process : Panels.GraphProcess;
    }
  }
};

std::optional<PageWindow> Window;

PageWindow& TheWindow() {
  if (!Window) Window.emplace();
  return *Window;
}

// The last batch's text, alive until the next batch.
std::string BatchText;

}  // namespace

}  // namespace tesmara::web

using tesmara::web::TheWindow;

extern "C" {

// The page's script, after every run of a batch (web/page_library.js).
void tesmara_batch_progress(double runsDone);

// The window's choices from the model's one table: how many, their words, the defaults.
EMSCRIPTEN_KEEPALIVE int tesmara_choice_count(int group) {
  return group == 0 ? tesmara::DistCount : tesmara::OutRateCount;
}
EMSCRIPTEN_KEEPALIVE int tesmara_choice_default(int group) {
  return group == 0 ? tesmara::DefaultDist : tesmara::DefaultOutRate;
}
// The radio item's label, and (`word`) the companion's word for it: "bell", "10".
EMSCRIPTEN_KEEPALIVE const char* tesmara_choice_text(int group, int item, int word) {
  static std::string text;
  const tesmara::Choices chosen{item, item};
  if (group == 0) {
    text = tesmara::ChosenDistribution(chosen).Name;
  } else {
    const auto& rate = tesmara::ChosenOutgroupRate(chosen);
    text = word != 0 ? std::to_string(rate.Percent) : std::string(rate.Label);
  }
  return text.c_str();
}

// The start screen: fresh panels, as the window has them when it opens.
EMSCRIPTEN_KEEPALIVE void tesmara_reset() {
  tesmara::web::Window.reset();
  TheWindow();
}

// Redraws the population chart, as choosing a distribution does in the window.
EMSCRIPTEN_KEEPALIVE void tesmara_draw_population(int dist) {
  tesmara::charts::DrawGraphPop(
      TheWindow().Panels.GraphPop,
      static_cast<std::uint8_t>(tesmara::NearestItem(dist, tesmara::DistCount)));
}

// Runs the whole run of these choices from this seed; the page then steps through its
// periods. Returns the number of periods.
EMSCRIPTEN_KEEPALIVE int tesmara_start(std::uint32_t seed, int dist, int rate) {
  auto& window = TheWindow();
  window.Host.Forget();
  window.Shown = 0;
  window.Run.UseParameters(tesmara::ChosenParameters({dist, rate}));
  window.Run.UseSeed(seed);
  window.Run.RunSimulation();
  return static_cast<int>(window.Host.Periods.size());
}

// Shows the next period; its number, or 0 when every period has been shown.
EMSCRIPTEN_KEEPALIVE int tesmara_step() {
  auto& window = TheWindow();
  if (window.Shown >= static_cast<int>(window.Host.Periods.size())) return 0;
  ++window.Shown;
  return window.Current()->Period;
}

// The shown period's number, its draws and the memory's count (0 before the first period).
EMSCRIPTEN_KEEPALIVE int tesmara_period() {
  const auto* period = TheWindow().Current();
  return period != nullptr ? period->Period : 0;
}
EMSCRIPTEN_KEEPALIVE double tesmara_draws() {
  const auto* period = TheWindow().Current();
  return period != nullptr ? static_cast<double>(period->Draws) : 0.0;
}
EMSCRIPTEN_KEEPALIVE int tesmara_mem_count() {
  const auto* period = TheWindow().Current();
  return period != nullptr ? period->MemCount : 0;
}

// Of the shown period: group 1 (ingroup) or 2 (outgroup), value 1..7.
EMSCRIPTEN_KEEPALIVE double tesmara_perceived(int group, int value) {
  const auto* period = TheWindow().Current();
  if (period == nullptr || group < 1 || group > tesmara::GroupCount || value < 1 ||
      value > tesmara::ValueCount)
    return 0.0;
  return period->Perceived[group][value];
}

// Of the shown period: statistic 1 M, 2 Pd, 3 Var of group 1 or 2.
EMSCRIPTEN_KEEPALIVE double tesmara_statistic(int statistic, int group) {
  const auto* period = TheWindow().Current();
  if (period == nullptr || statistic < 1 || statistic > static_cast<int>(period->Stats.size()) ||
      group < 1 || group > tesmara::GroupCount)
    return 0.0;
  return period->Stats[static_cast<std::size_t>(statistic - 1)][group];
}

EMSCRIPTEN_KEEPALIVE int tesmara_no_data(int group) {
  const auto* period = TheWindow().Current();
  if (period == nullptr || group < 1 || group > tesmara::GroupCount) return 0;
  return period->NoData[group] ? 1 : 0;
}

// The memo's lines of the last run, once every period has been shown; empty before.
EMSCRIPTEN_KEEPALIVE const char* tesmara_memo() {
  static std::string text;
  const auto& window = TheWindow();
  text.clear();
  if (window.Shown == static_cast<int>(window.Host.Periods.size()) && window.Shown > 0) {
    for (const std::string& line : window.Host.MemoLines()) text += line + '\n';
  }
  return text.c_str();
}

// Panel 0 GraphPop, 1 GraphPerception, 2 GraphProcess: its RGBA bytes, row after row, as
// a canvas's ImageData takes them.
EMSCRIPTEN_KEEPALIVE const std::uint32_t* tesmara_panel_pixels(int panel) {
  return TheWindow().Panel(panel).Pixels().data();
}
EMSCRIPTEN_KEEPALIVE int tesmara_panel_width(int panel) {
  return TheWindow().Panel(panel).Width();
}
EMSCRIPTEN_KEEPALIVE int tesmara_panel_height(int panel) {
  return TheWindow().Panel(panel).Height();
}

// A batch of `runs` runs of the choices from `seed` (below 2^53, so a page's number holds it
// exactly), as `tesmara batch --format text` writes it; empty when it failed. Calls
// `progress(runsDone)` from the page's script after every run.
EMSCRIPTEN_KEEPALIVE const char* tesmara_batch(double seed, double runs, int dist, int rate) {
  tesmara::web::BatchText.clear();
  // The page is built without catching exceptions: a failure ends the module, and the page
  // says so.
  {
    tesmara::BatchOptions options;
    options.Runs = static_cast<std::uint64_t>(runs);
    options.Seed = static_cast<std::uint64_t>(seed);
    options.Conditions = {tesmara::ChoicesCondition({dist, rate})};
    std::uint64_t done = 0;
    tesmara::BatchControl control;
    control.RunFinished = [&done] {
      ++done;
      tesmara_batch_progress(static_cast<double>(done));
    };
    const auto summary = tesmara::RunBatch(options, control);
    if (!summary) return "";
    std::ostringstream text;
    tesmara::WriteBatchText(options, tesmara::BatchRows(options, *summary), text);
    tesmara::web::BatchText = text.str();
  }
  return tesmara::web::BatchText.c_str();
}

}  // extern "C"
