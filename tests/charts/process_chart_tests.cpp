#include <gtest/gtest.h>

#include "charts/chart_run_host.h"
#include "charts/charts.h"
#include "charts/color_values.h"
#include "model/chosen_parameters.h"
#include "model/run.h"
#include "pixels.h"

namespace tesmara::charts {
namespace {

using testing::Px;

TCanvas ProcessPanel() {
  TCanvas canvas(GraphProcessWidth, GraphProcessHeight, testing::Colors);
  ClearGraphProcess(canvas);
  return canvas;
}

// The dot centred on (x, y): the rounded 4 x 4 cells from x-2, y-2 to x+1, y+1.
void ExpectDot(const TCanvas& image, int x, int y, TColor colour) {
  SCOPED_TRACE(::testing::Message() << "dot at " << x << ", " << y);
  for (int dy = -2; dy <= 1; ++dy) {
    for (int dx = -2; dx <= 1; ++dx) {
      const bool corner = (dx == -2 || dx == 1) && (dy == -2 || dy == 1);
      if (!corner) {
        EXPECT_EQ(Px(image, x + dx, y + dy), colour) << dx << ", " << dy;
      }
    }
  }
}

struct TSeriesPair {
  StatSeries Series{};
  NoDataFlags NoData{};
};

TSeriesPair Constant(double group1, double group2) {
  TSeriesPair s;
  for (int p = 1; p <= PeriodsPerRun; ++p) {
    s.Series[1][p] = group1;
    s.Series[2][p] = group2;
    s.NoData[1][p] = false;
    s.NoData[2][p] = false;
  }
  return s;
}

void PlotPeriods(TCanvas& canvas, std::uint8_t kind, int last, const TSeriesPair& s) {
  for (int p = 1; p <= last; ++p)
    PlotProcess(canvas, kind, static_cast<std::uint8_t>(p), s.Series, s.NoData);
}

// Three charts side by side, each with its time axis and its value axis.
TEST(ProcessChartTest, ClearingDrawsTheAxesOfTheThreeCharts) {
  const TCanvas canvas = ProcessPanel();
  const TCanvas& image = canvas;
  const TColor navy = NavyBgr;
  const TColor window = testing::Colors.Window;
  for (const int s : {0, 220, 440}) {
    for (int x = s + 10; x < s + 190; ++x) ASSERT_EQ(Px(image, x, 180), navy) << x;
    EXPECT_EQ(Px(image, s + 190, 180), window);
    for (int y = 21; y <= 180; ++y) ASSERT_EQ(Px(image, s + 10, y), navy) << y;
    EXPECT_EQ(Px(image, s + 10, 20), window);
    EXPECT_EQ(Px(image, s + 9, 100), window);
    EXPECT_EQ(Px(image, s + 11, 100), window);
  }
}

// Half the group recalled as 2 and half as 5: M 3.5, Pd 0.5, Var 2.25, and the
// halves of 52.5 and 22.5 go to the even neighbours.
TEST(ProcessChartTest, HalfTwoHalfFiveLandsOnEvenRoundedRows) {
  ChartPanels panels{testing::Colors};
  ChartRunHost host(panels);
  MersenneSource source;
  ModelRun run(host, source, NoPause);
  TRunState& state = run.State();
  ClearGraphProcess(panels.GraphProcess);
  state.Period = 1;
  for (int g = 1; g <= GroupCount; ++g) state.NoData[g].Fill(false);
  state.Perceived[1] = {{0, 0.5, 0, 0, 0.5, 0, 0}};
  state.Perceived[2] = {{0, 0, 0, 1, 0, 0, 0}};
  run.CalcStats();
  run.ShowPeriod();

  const TCanvas& image = panels.GraphProcess;
  ExpectDot(image, 20, 128, TealBgr);
  ExpectDot(image, 240, 130, TealBgr);
  ExpectDot(image, 460, 158, TealBgr);
  // Group 2, all 4: M on 120, Pd and Var on the time axis.
  ExpectDot(image, 20, 120, RedBgr);
  ExpectDot(image, 240, 180, RedBgr);
  ExpectDot(image, 460, 180, RedBgr);
  // Period 1 has no segments: two dots of 12 pixels per chart.
  EXPECT_EQ(testing::CountIn(image, TealBgr, testing::Whole(image)), 3 * 12);
  EXPECT_EQ(testing::CountIn(image, RedBgr, testing::Whole(image)), 3 * 12);
  EXPECT_EQ(panels.GraphProcess.Pen.Color, RedBgr);
  EXPECT_EQ(panels.GraphProcess.Brush.Color, RedBgr);
  EXPECT_EQ(panels.GraphProcess.Pen.Width, 1);
}

TEST(ProcessChartTest, SegmentsAreThreePixelsWideAndJoinConsecutiveDots) {
  TCanvas canvas = ProcessPanel();
  TSeriesPair s = Constant(4, 0);
  for (int p = 1; p <= PeriodsPerRun; ++p) s.NoData[2][p] = true;
  PlotPeriods(canvas, 1, 2, s);
  const TCanvas& image = canvas;
  const TColor teal = TealBgr;
  ExpectDot(image, 20, 120, teal);
  ExpectDot(image, 60, 120, teal);
  for (int x = 20; x < 60; ++x) {
    // Above the segment only the two dots' top rows show.
    EXPECT_EQ(Px(image, x, 118), x == 20 || x == 59 ? teal : testing::Colors.Window) << x;
    for (int y = 119; y <= 121; ++y) EXPECT_EQ(Px(image, x, y), teal) << x << ", " << y;
  }
}

// No dot at a period without data, and no segment into it or out of it.
TEST(ProcessChartTest, NoDataLeavesAGap) {
  TCanvas canvas = ProcessPanel();
  TSeriesPair s = Constant(4, 0);
  s.Series[1][3] = 0;  // what a period without data holds
  s.NoData[1][3] = true;
  for (int p = 1; p <= PeriodsPerRun; ++p) s.NoData[2][p] = true;
  PlotPeriods(canvas, 1, 5, s);
  const TCanvas& image = canvas;
  const TColor teal = TealBgr;
  for (const int x : {20, 60, 140, 180}) ExpectDot(image, x, 120, teal);
  const TRect between{62, 0, 76, 200};
  EXPECT_EQ(testing::CountIn(image, teal, between), 0);
  EXPECT_EQ(Px(image, 40, 120), teal);
  EXPECT_EQ(Px(image, 160, 120), teal);
  EXPECT_EQ(Px(image, 100, 180), NavyBgr);
  EXPECT_EQ(testing::CountIn(image, RedBgr, testing::Whole(image)), 0);
}

TEST(ProcessChartTest, GroupTwoIsDrawnOverGroupOne) {
  TCanvas canvas = ProcessPanel();
  const TSeriesPair s = Constant(0.5, 0.5);
  for (std::uint8_t kind = 1; kind <= 3; ++kind) PlotPeriods(canvas, kind, 3, s);
  const TCanvas& image = canvas;
  EXPECT_EQ(testing::CountIn(image, TealBgr, testing::Whole(image)), 0);
  ExpectDot(image, 60, 172, RedBgr);   // M 0.5 x 15 = 7.5 goes to 8
  ExpectDot(image, 280, 130, RedBgr);  // Pd 0.5 x 100 = 50
  ExpectDot(image, 500, 175, RedBgr);  // Var 0.5 x 10 = 5
}

// A run clears the process panel as its first act; the perception panel keeps
// the previous run's last period until the first period is shown.
class SnapshotHost : public ChartRunHost {
 public:
  explicit SnapshotHost(ChartPanels& panels) : ChartRunHost(panels), Watched(panels) {}
  void StepDone(RunStep step, const TRunState&, std::uint64_t) override {
    if (step == RunStep::InitRun) {
      ProcessAfterInit = Watched.GraphProcess.Pixels();
      PerceptionAfterInit = Watched.GraphPerception.Pixels();
    }
  }
  ChartPanels& Watched;
  std::vector<std::uint32_t> ProcessAfterInit;
  std::vector<std::uint32_t> PerceptionAfterInit;
};

TEST(ProcessChartTest, ARunStartsOnEmptyFrames) {
  ChartPanels panels{testing::Colors};
  DrawInitialScreen(panels);
  SnapshotHost host(panels);
  MersenneSource source;
  ModelRun run(host, source, NoPause);
  run.UseParameters(ChosenParameters({2, 0}));
  run.UseSeed(7u);
  run.RunSimulation();
  const std::vector<std::uint32_t> firstRunPerception = panels.GraphPerception.Pixels();
  run.UseSeed(8u);
  run.RunSimulation();

  const TCanvas empty = ProcessPanel();
  EXPECT_EQ(host.ProcessAfterInit, empty.Pixels());
  EXPECT_EQ(host.PerceptionAfterInit, firstRunPerception);
  EXPECT_NE(panels.GraphProcess.Pixels(), empty.Pixels());
}

}  // namespace
}  // namespace tesmara::charts
