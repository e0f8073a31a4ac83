#include <gtest/gtest.h>

#include "bar_expect.h"
#include "charts/charts.h"
#include "charts/color_values.h"
#include "pixels.h"

namespace tesmara::charts {
namespace {

using testing::Px;

TCanvas PopPanel() {
  return TCanvas(GraphPopWidth, GraphPopHeight, testing::Colors);
}

struct HeightsCase {
  std::uint8_t D;
  int Heights[7];
};

class PopulationBarsTest : public ::testing::TestWithParam<HeightsCase> {};

TEST_P(PopulationBarsTest, BarsStandOnTheAxisAtThreeHundredPixelsPerShare) {
  TCanvas canvas = PopPanel();
  DrawGraphPop(canvas, GetParam().D);
  for (int n = 1; n <= 7; ++n) {
    testing::ExpectBar(canvas, 20 * n + 11, 20 * n + 29, GetParam().Heights[n - 1], GreenBgr);
  }
}

// Bimodal 3 and 5: 300 x 0.075 lies just below 22.5, so 22 and not 23.
INSTANTIATE_TEST_SUITE_P(Distributions, PopulationBarsTest,
                         ::testing::Values(HeightsCase{0, {15, 30, 60, 90, 60, 30, 15}},
                                           HeightsCase{1, {75, 105, 60, 30, 15, 9, 6}},
                                           HeightsCase{2, {75, 45, 22, 15, 22, 45, 75}}));

TEST(PopulationChartTest, TallestSkewBarTopsAtSeventyFive) {
  TCanvas canvas = PopPanel();
  DrawGraphPop(canvas, 1);
  for (int x = 51; x <= 68; ++x) EXPECT_EQ(Px(canvas, x, 75), NavyBgr);
  EXPECT_EQ(Px(canvas, 60, 74), testing::Colors.Window);
}

// Ticks run from 3 above the axis to 3 below it; above the axis the bar, drawn
// after its tick, lies over it.
TEST(PopulationChartTest, AxisAndTicksCrossingIt) {
  TCanvas canvas = PopPanel();
  DrawGraphPop(canvas, 0);
  const TCanvas& image = canvas;
  const TColor navy = NavyBgr;
  const TColor window = testing::Colors.Window;
  for (int x = 10; x < 190; ++x) EXPECT_EQ(Px(image, x, 180), navy) << x;
  EXPECT_EQ(Px(image, 9, 180), window);
  EXPECT_EQ(Px(image, 190, 180), window);
  for (int n = 1; n <= 7; ++n) {
    const int x = 20 * n + 20;
    EXPECT_EQ(Px(image, x, 178), GreenBgr) << n;
    EXPECT_EQ(Px(image, x, 181), navy) << n;
    EXPECT_EQ(Px(image, x, 182), navy) << n;
    EXPECT_EQ(Px(image, x, 183), window) << n;
    EXPECT_EQ(Px(image, x + 1, 181), window) << n;
  }
}

// A redraw leaves nothing of what the panel showed, even when the window has
// shrunk below the panel: the clearing still covers all of it.
TEST(PopulationChartTest, RedrawLeavesNothingOfTheEarlierPicture) {
  TCanvas reference = PopPanel();
  DrawGraphPop(reference, 0);
  DrawGraphPop(reference, 0);

  TCanvas canvas = PopPanel();
  DrawGraphPop(canvas, 1);
  canvas.Brush.Color = RedBgr;
  canvas.Rectangle(-5, -5, 300, 300);
  canvas.SetClearingSize(TSize{120, 90});
  DrawGraphPop(canvas, 0);
  EXPECT_EQ(canvas.Pixels(), reference.Pixels());
}

}  // namespace
}  // namespace tesmara::charts
