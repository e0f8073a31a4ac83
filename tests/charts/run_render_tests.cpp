#include <gtest/gtest.h>

#include <set>

#include "charts/color_values.h"
#include "pixels.h"
#include "seeded_run.h"

namespace tesmara::charts {
namespace {

using testing::TSeededRun;

TEST(SeededRunTest, PanelsUseOnlyTheColoursInPlay) {
  const TSeededRun run(testing::Colors);
  EXPECT_EQ(run.Host.PeriodText(), "5");
  EXPECT_EQ(run.Host.MemoLines(), std::vector<std::string>{EndOfJobLine});
  const TColor window = testing::Colors.Window;
  const TColor navy = NavyBgr;
  const TColor ink = testing::Colors.WindowText;
  using Set = std::set<TColor>;
  EXPECT_EQ(testing::ColoursOf(run.Panels.GraphPop), (Set{window, navy, ink, GreenBgr}));
  const Set results{window, navy, ink, TealBgr, RedBgr};
  EXPECT_EQ(testing::ColoursOf(run.Panels.GraphPerception), results);
  EXPECT_EQ(testing::ColoursOf(run.Panels.GraphProcess), results);
}

// Where the first ink of one label per chart lies, pinned: a label drawn a
// pixel off stays inside its text box, so only its ink shows the slip.
TEST(StartUpScreenTest, LabelsStartOnTheirRows) {
  ChartPanels panels{testing::Colors};
  DrawStartUpScreen(panels);
  const TColor ink = testing::Colors.WindowText;
  const struct {
    const char* Label;
    const TCanvas& Canvas;
    TRect Area;
    int FirstRow;
  } labels[] = {{"population digit 1", panels.GraphPop, {37, 181, 12, 19}, 188},
                {"perception digit 1", panels.GraphPerception, {37, 181, 12, 19}, 188},
                {"process time", panels.GraphProcess, {100, 181, 30, 19}, 184}};
  for (const auto& label : labels) {
    EXPECT_EQ(testing::FirstRowWith(label.Canvas, ink, label.Area), label.FirstRow) << label.Label;
  }
}

// The fifth period's dots, pinned: the outgroup's M 3.5 (x 15 = 52.5) and Var 6.25
// (x 10 = 62.5) go to the even rows; the ingroup's M 4.1163, Pd 0.7377, Var 7.0330.
TEST(SeededRunTest, FinalPeriodsDotsLieWhereTheStatisticsSay) {
  const TSeededRun run(testing::Colors);
  const TCanvas& image = run.Panels.GraphProcess;
  const struct {
    int X, Y;
    TColor Colour;
  } dots[] = {{180, 118, TealBgr}, {400, 106, TealBgr}, {620, 110, TealBgr},
              {180, 128, RedBgr},  {400, 110, RedBgr},  {620, 118, RedBgr}};
  for (const auto& dot : dots) {
    EXPECT_EQ(testing::Px(image, dot.X, dot.Y), dot.Colour) << dot.X << "," << dot.Y;
    // The dot covers the four columns and rows from two before the point.
    EXPECT_EQ(testing::Px(image, dot.X - 2, dot.Y), dot.Colour) << dot.X << "," << dot.Y;
    EXPECT_EQ(testing::Px(image, dot.X, dot.Y + 1), dot.Colour) << dot.X << "," << dot.Y;
  }
}

}  // namespace
}  // namespace tesmara::charts
