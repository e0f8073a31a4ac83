// What the page calls: the window's run and panels over plain numbers and pointers, and the
// engine's own outputs (a run with its trace, a batch as JSON, CSV and text) as the companion
// writes them, so that the page's script needs no binding library and parses no text.
#include <emscripten/emscripten.h>

#include <array>
#include <cstdint>
#include <exception>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "charts/chart_run_host.h"
#include "charts/charts.h"
#include "experiment/batch.h"
#include "experiment/batch_report.h"
#include "experiment/run_record.h"
#include "experiment/run_report.h"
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
  int Shown = 0;               // periods of the last run shown so far
  std::size_t MemoBefore = 0;  // the memo's lines before the last run: the window keeps them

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

using Json = nlohmann::ordered_json;

// What an export returns, alive until the export is called again.
std::string RunText;
std::string BatchJson;
std::string BatchCsv;
std::string BatchText;

// A failure as the page reads it: one object with the message the companion would give.
std::string ErrorJson(const std::string& message) {
  return Json{{"error", message}}.dump() + '\n';
}

// The parameters as the page gives them, one `name=value` per line; each parameter not
// given keeps its default, each given one is read as the companion reads its option.
ParameterLists ListsOfWords(std::string_view words) {
  ParameterLists lists = DefaultLists();
  while (!words.empty()) {
    const std::size_t end = words.find('\n');
    const std::string_view line = words.substr(0, end);
    words = end == std::string_view::npos ? std::string_view{} : words.substr(end + 1);
    if (line.empty()) continue;
    const std::size_t equals = line.find('=');
    const std::string_view name = line.substr(0, equals);
    const std::string value(equals == std::string_view::npos ? "" : line.substr(equals + 1));
    bool known = false;
    for (std::size_t i = 0; i < ParameterCount; ++i) {
      if (ParameterTable[i].Name != name) continue;
      lists[i] = ParseValues(ParameterTable[i].Id, value, "--" + std::string(name));
      known = true;
    }
    if (!known) throw BadSetting{"unknown parameter '" + Echoed(name) + "'"};
  }
  return lists;
}

// The one condition of a run, as `tesmara run` takes its options.
Condition RunCondition(std::string_view words) {
  const ParameterLists lists = ListsOfWords(words);
  for (std::size_t i = 0; i < ParameterCount; ++i) {
    if (lists[i].size() != 1) {
      throw BadSetting{
          "--" + std::string(ParameterTable[i].Name) +
          ": a run takes one value (accepted: " + std::string(ParameterTable[i].Accepted) + ")"};
    }
  }
  return ExpandConditions(lists).front();
}

}  // namespace

}  // namespace tesmara::web

using tesmara::web::Json;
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
  window.MemoBefore = window.Host.MemoLines().size();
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

// The lines the last run added to the memo, once every period has been shown; empty before.
// The memo keeps the lines of every run before, which the page has shown already.
EMSCRIPTEN_KEEPALIVE const char* tesmara_memo() {
  static std::string text;
  const auto& window = TheWindow();
  text.clear();
  if (window.Shown == static_cast<int>(window.Host.Periods.size()) && window.Shown > 0) {
    const auto& lines = window.Host.MemoLines();
    for (std::size_t i = window.MemoBefore; i < lines.size(); ++i) text += lines[i] + '\n';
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

// The model's parameters as the page offers them: each one's name, meaning, default, kind,
// range and accepted values, from the model's one table, and the window's choices.
EMSCRIPTEN_KEEPALIVE const char* tesmara_parameter_table() {
  static std::string text;
  static constexpr std::array<std::string_view, 4> Kinds{"shares", "percent", "whole",
                                                         "probability"};
  Json parameters = Json::array();
  for (const tesmara::ParameterInfo& info : tesmara::ParameterTable) {
    parameters.push_back({{"name", info.Name},
                          {"meaning", info.Meaning},
                          {"default", info.Default},
                          {"kind", Kinds[static_cast<std::size_t>(info.Kind)]},
                          {"min", info.Min},
                          {"max", info.Max},
                          {"accepted", info.Accepted}});
  }
  Json dists = Json::array();
  for (int d = 0; d < tesmara::DistCount; ++d) {
    const auto& dist = tesmara::ChosenDistribution({d, 0});
    dists.push_back({{"word", dist.Name},
                     {"shares", std::vector<double>(dist.Shares.begin(), dist.Shares.end())}});
  }
  Json rates = Json::array();
  for (int r = 0; r < tesmara::OutRateCount; ++r) {
    rates.push_back(tesmara::ChosenOutgroupRate({0, r}).Percent);
  }
  text = Json{{"parameters", std::move(parameters)},
              {"dists", std::move(dists)},
              {"rates", std::move(rates)},
              {"default_dist", tesmara::DefaultDist},
              {"default_rate", tesmara::DefaultOutRate}}
             .dump();
  return text.c_str();
}

// One run of these parameters (`name=value` lines) from `seed` with its trace, byte for byte
// as `tesmara run --trace --format json` writes it; {"error": ...} for bad parameters.
EMSCRIPTEN_KEEPALIVE const char* tesmara_run(const char* words, std::uint32_t seed) {
  using namespace tesmara::web;
  try {
    const tesmara::RunRecord record = tesmara::RecordRun(RunCondition(words), seed, true);
    std::ostringstream json;
    tesmara::WriteRunJson(record, json);
    RunText = json.str();
  } catch (const std::exception& problem) {
    RunText = ErrorJson(problem.what());
  }
  return RunText.c_str();
}

// The statistics a run and a batch give, each with its words, its range and the population's
// own value for these parameters' distribution: what the page's charts draw as reference.
EMSCRIPTEN_KEEPALIVE const char* tesmara_statistics(const char* words) {
  using namespace tesmara::web;
  static std::string text;
  try {
    const tesmara::Condition condition = RunCondition(words);
    Json statistics = Json::array();
    for (const tesmara::Statistic& statistic : tesmara::DefaultStatistics) {
      statistics.push_back({{"name", statistic.Name},
                            {"caption", statistic.Caption},
                            {"lowest", statistic.Lowest},
                            {"highest", statistic.Highest},
                            {"population", statistic.OfPopulation(condition.Model.Dist)}});
    }
    text = statistics.dump();
  } catch (const std::exception& problem) {
    text = ErrorJson(problem.what());
  }
  return text.c_str();
}

// A batch of `runs` runs of these parameters (`name=value` lines, each a list as the
// companion takes it: "rate=5,10,20,40" compares conditions) from `seed` (below 2^53, so that
// a page's number holds it exactly): as `tesmara batch --format json` writes it, and kept for
// tesmara_batch_csv and tesmara_batch_text in those formats; {"error": ...} for bad parameters.
// Calls `tesmara_batch_progress(runsDone)` after every run.
EMSCRIPTEN_KEEPALIVE const char* tesmara_batch(const char* words, double seed, double runs) {
  using namespace tesmara::web;
  BatchJson.clear();
  BatchCsv.clear();
  BatchText.clear();
  try {
    tesmara::BatchOptions options;
    options.Runs = static_cast<std::uint64_t>(runs);
    options.Seed = static_cast<std::uint64_t>(seed);
    const tesmara::ParameterLists lists = ListsOfWords(words);
    options.Conditions = tesmara::CrossConditions(lists, false).Conditions;
    std::uint64_t done = 0;
    tesmara::BatchControl control;
    control.RunFinished = [&done] {
      ++done;
      tesmara_batch_progress(static_cast<double>(done));
    };
    const auto summary = tesmara::RunBatch(options, control);
    if (!summary) {
      BatchJson = ErrorJson("the runs stopped");
      return BatchJson.c_str();
    }
    const std::vector<tesmara::BatchRow> rows = tesmara::BatchRows(options, *summary);
    std::ostringstream json;
    std::ostringstream csv;
    std::ostringstream text;
    tesmara::WriteBatchJson(options, lists, rows, json);
    tesmara::WriteBatchCsv(options, rows, csv);
    tesmara::WriteBatchText(options, rows, text);
    BatchJson = json.str();
    BatchCsv = csv.str();
    BatchText = text.str();
  } catch (const std::exception& problem) {
    BatchJson = ErrorJson(problem.what());
  }
  return BatchJson.c_str();
}

// The last batch as `tesmara batch --format csv` and `--format text` write it.
EMSCRIPTEN_KEEPALIVE const char* tesmara_batch_csv() {
  return tesmara::web::BatchCsv.c_str();
}
EMSCRIPTEN_KEEPALIVE const char* tesmara_batch_text() {
  return tesmara::web::BatchText.c_str();
}

}  // extern "C"
