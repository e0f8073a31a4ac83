#include <gtest/gtest.h>

#include <array>

#include "bar_expect.h"
#include "charts/charts.h"
#include "charts/color_values.h"
#include "pixels.h"

namespace tesmara::charts {
namespace {

using testing::Px;

TRunState WithShares(const std::array<double, 7>& group1, const std::array<double, 7>& group2) {
  TRunState state{};
  for (int k = 1; k <= ValueCount; ++k) {
    state.Perceived[1][k] = group1[static_cast<std::size_t>(k - 1)];
    state.Perceived[2][k] = group2[static_cast<std::size_t>(k - 1)];
  }
  return state;
}

// The perception panel as a period draws it: cleared, then the bars.
TCanvas Drawn(const TRunState& state) {
  TCanvas canvas(GraphPerceptionWidth, GraphPerceptionHeight, testing::Colors);
  ClearGraphPerception(canvas);
  DrawPerception(canvas, state);
  return canvas;
}

struct SharesCase {
  std::array<double, 7> Shares;
  std::array<int, 7> Heights;
};

// The same shares give the same heights in either slot; halves go to even.
TEST(PerceptionChartTest, BarHeightsInBothSlots) {
  const SharesCase cases[] = {
      {{0, 0.25, 0.25, 0.5, 0, 0, 0}, {0, 75, 75, 150, 0, 0, 0}},
      {{1.0 / 8, 3.0 / 8, 0.5, 0, 0, 0, 0}, {38, 112, 150, 0, 0, 0, 0}},
      {{0.1, 0.1, 0.2, 0.2, 0.1, 0.1, 0.2}, {30, 30, 60, 60, 30, 30, 60}},
  };
  for (const SharesCase& c : cases) {
    const TCanvas canvas = Drawn(WithShares(c.Shares, c.Shares));
    for (int g = 1; g <= 2; ++g) {
      const int s = 220 * (g - 1);
      const TColor fill = g == 1 ? TealBgr : RedBgr;
      for (int k = 1; k <= 7; ++k) {
        const int h = c.Heights[static_cast<std::size_t>(k - 1)];
        if (h == 0) continue;
        testing::ExpectBar(canvas, s + 20 * k + 11, s + 20 * k + 29, h, fill);
      }
    }
  }
}

// A share of 1 is 300 pixels high, cut off at the panel's top edge.
TEST(PerceptionChartTest, ShareOfOneIsClippedAtTheTop) {
  const TCanvas canvas = Drawn(WithShares({0, 0, 0, 1, 0, 0, 0}, {0.6, 0.4, 0, 0, 0, 0, 0}));
  const TCanvas& image = canvas;
  testing::ExpectBar(image, 91, 109, 300, TealBgr, false);
  testing::ExpectBar(image, 251, 269, 180, RedBgr, false);  // 0.6 reaches the top too
  EXPECT_EQ(Px(image, 100, 0), TealBgr);
  EXPECT_EQ(Px(image, 91, 0), NavyBgr);
  EXPECT_EQ(Px(image, 260, 0), NavyBgr);  // 180 pixels: its top outline on row 0
  EXPECT_EQ(Px(image, 260, 1), RedBgr);
  testing::ExpectBar(image, 271, 289, 120, RedBgr);
}

// A group with nothing recalled: seven empty rectangles on the axis; its frame
// stays as the clearing drew it, ticks running below the axis only.
TEST(PerceptionChartTest, EmptyGroupShowsOnlyItsFrame) {
  const TCanvas canvas = Drawn(WithShares({0.5, 0.5, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0}));
  TCanvas frame(GraphPerceptionWidth, GraphPerceptionHeight, testing::Colors);
  ClearGraphPerception(frame);
  const TCanvas& image = canvas;
  const TRect right{210, 0, 210, 200};
  EXPECT_EQ(testing::Area(image, right), testing::Area(frame, right));

  const TColor navy = NavyBgr;
  const TColor window = testing::Colors.Window;
  for (const int s : {0, 220}) {
    for (int x = s + 10; x < s + 190; ++x) ASSERT_EQ(Px(image, x, 180), navy) << x;
    EXPECT_EQ(Px(image, s + 9, 180), window);
    EXPECT_EQ(Px(image, s + 190, 180), window);
  }
  for (int n = 1; n <= 7; ++n) {
    const int x = 220 + 20 * n + 20;
    EXPECT_EQ(Px(image, x, 179), window) << n;
    EXPECT_EQ(Px(image, x, 181), navy) << n;
    EXPECT_EQ(Px(image, x, 182), navy) << n;
    EXPECT_EQ(Px(image, x, 183), window) << n;
  }
}

// Bars of an earlier period never remain; a tall bar lies over the heading.
TEST(PerceptionChartTest, EachPeriodStartsOnAClearedFrameAndBarsCoverHeadings) {
  TCanvas canvas = Drawn(WithShares({1, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 1}));
  ClearGraphPerception(canvas);
  DrawPerception(canvas, WithShares({0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0}));
  TCanvas frame(GraphPerceptionWidth, GraphPerceptionHeight, testing::Colors);
  ClearGraphPerception(frame);
  ClearGraphPerception(frame);
  EXPECT_EQ(canvas.Pixels(), frame.Pixels());

  const TRect ingroup = canvas.TextBox(67, 10, "Ingroup");
  const TCanvas tall = Drawn(WithShares({0, 0, 1, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0}));
  // Value 3's bar, x 71 to 88, runs through the heading's box.
  ASSERT_TRUE(testing::Intersects(ingroup, TRect{71, 0, 18, 180}));
  for (int y = ingroup.Top; y <= ingroup.Bottom(); ++y) {
    for (int x = 72; x <= 87; ++x) ASSERT_EQ(Px(tall, x, y), TealBgr);
  }
}

}  // namespace
}  // namespace tesmara::charts
