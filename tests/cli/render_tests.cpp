#include <gtest/gtest.h>

#include <QImage>

#include "charts/chart_panels.h"
#include "charts/charts.h"
#include "cli/render.h"
#include "cli/window_render.h"
#include "cli_harness.h"
#include "model/random_source.h"
#include "model/run.h"

namespace tesmara::cli::testing {
namespace {

// The window side of a run that draws straight through the chart routines.
class ChartsOnly final : public RunHost {
 public:
  ChartsOnly(charts::TChartPanels& panels, Condition choice) : Panels(panels), Choice(choice) {}
  int OutRateIndex() override { return Choice.Rate; }
  int DistPopIndex() override { return Choice.Dist; }
  void ClearProcessCharts() override { charts::ClearGraphProcess(Panels.GraphProcess); }
  void ShowPeriodNumber(const std::string&) override {}
  void ShowPeriodCharts(const TRunState& state) override {
    charts::ShowPeriod(Panels.GraphPerception, Panels.GraphProcess, state);
  }
  void AppendMemoLine(const std::string&) override {}

 private:
  charts::TChartPanels& Panels;
  Condition Choice;
};

// The charts' own rendering of the window after start-up, a choice and a run.
void DrawExpected(charts::TChartPanels& panels, Condition choice, std::uint32_t seed) {
  for (int showing = 0; showing < 2; ++showing) {
    charts::DrawGraphPop(panels.GraphPop, 0);
    charts::ClearGraphPerception(panels.GraphPerception);
    charts::ClearGraphProcess(panels.GraphProcess);
  }
  if (choice.Dist != 0)
    charts::DrawGraphPop(panels.GraphPop, static_cast<std::uint8_t>(choice.Dist));
  ChartsOnly host(panels, choice);
  MersenneSource source;
  TRun run(host, source, NoPause);
  run.UseSeed(seed);
  run.RunSimulation();
}

QImage Rgb(const QImage& image) {
  return image.convertToFormat(QImage::Format_RGB32);
}

TEST(RenderCommand, ThePanelsAreTheChartsOwnRenderingOfTheRun) {
  struct Case {
    std::string Dist;
    std::string Rate;
    Condition Choice;
    std::uint32_t Seed;
  };
  for (const Case& c : {Case{"bell", "10", {0, 1}, 11}, Case{"bimodal", "40", {2, 3}, 5150}}) {
    const ScratchDir scratch;
    const Outcome outcome =
        Program("render --dist " + c.Dist + " --rate " + c.Rate + " --seed " +
                    std::to_string(c.Seed) + " --output " + Quoted((scratch.Path / "out").string()),
                scratch.Path);
    ASSERT_EQ(outcome.Status, 0) << outcome.Err;

    charts::TChartPanels expected;
    DrawExpected(expected, c.Choice, c.Seed);
    const std::pair<const char*, const charts::TCanvas*> panels[] = {
        {"population.png", &expected.GraphPop},
        {"perception.png", &expected.GraphPerception},
        {"process.png", &expected.GraphProcess}};
    for (const auto& [name, canvas] : panels) {
      const QImage written((scratch.Path / "out" / name).c_str());
      ASSERT_FALSE(written.isNull()) << name;
      EXPECT_EQ(written.size(), canvas->Image().size()) << name;
      EXPECT_TRUE(Rgb(written) == Rgb(canvas->Image())) << name << " for " << c.Dist;
    }
    // The panels the in-process drawing gives are the same as well.
    charts::TChartPanels drawn;
    DrawPanelsAfterRun(drawn, c.Choice, c.Seed);
    EXPECT_TRUE(Rgb(drawn.GraphProcess.Image()) == Rgb(expected.GraphProcess.Image()));
  }
}

// The window, driven as a user would drive it, leaves its panels as render draws them.
TEST(RenderCommand, TheWindowShowsThePanelsRenderDraws) {
  const Condition choice{1, 2};
  const WindowPicture window = DrawWindowAfterRun(choice, 2718);
  charts::TChartPanels drawn;
  DrawPanelsAfterRun(drawn, choice, 2718);
  EXPECT_TRUE(Rgb(window.Panels.GraphPop.Image()) == Rgb(drawn.GraphPop.Image()));
  EXPECT_TRUE(Rgb(window.Panels.GraphPerception.Image()) == Rgb(drawn.GraphPerception.Image()));
  EXPECT_TRUE(Rgb(window.Panels.GraphProcess.Image()) == Rgb(drawn.GraphProcess.Image()));
  EXPECT_GE(window.Window.width(), 640);
  EXPECT_GE(window.Window.height(), 400);
}

TEST(RenderCommand, PanelSizesAreTheWindowsAndTheChosenDistributionIsShown) {
  const ScratchDir scratch;
  ASSERT_EQ(Call({"render", "--seed", "1", "--output", scratch.Path.string()}).Status, 0);
  ASSERT_EQ(Call({"render", "--seed", "1", "--dist", "skew", "--output",
                  (scratch.Path / "skew").string()})
                .Status,
            0);
  const QImage bell((scratch.Path / "population.png").c_str());
  const QImage skew((scratch.Path / "skew" / "population.png").c_str());
  EXPECT_EQ(bell.size(), QSize(200, 200));
  EXPECT_EQ(QImage((scratch.Path / "perception.png").c_str()).size(), QSize(420, 200));
  EXPECT_EQ(QImage((scratch.Path / "process.png").c_str()).size(), QSize(640, 200));
  EXPECT_FALSE(Rgb(bell) == Rgb(skew));
  EXPECT_FALSE(QImage((scratch.Path / "window.png").c_str()).isNull());
}

}  // namespace
}  // namespace tesmara::cli::testing
