// What the three panels have in common: the frame their clearing outlines, the texts each
// draws, and the settings their drawing leaves in force for the next.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "charts/charts.h"
#include "charts/color_values.h"
#include "pixels.h"

namespace tesmara::charts {
namespace {

using testing::Px;

struct PanelCase {
  std::string Name;
  int Width;
  int Height;
  std::function<void(TCanvas&)> Draw;  // the panel as a period leaves it
  // The top and left edges after the first drawing: the clearing outlines in the pen the
  // drawing before left, black on a new canvas, unless the panel sets its pen first.
  TColor FirstEdge;
  TColor Pen;  // the settings the drawing leaves in force
  TColor Brush;
  // Where the panel's texts lie once drawn.
  std::function<std::vector<TRect>(const TCanvas&)> Texts;
};

void PrintTo(const PanelCase& panel, std::ostream* out) {
  *out << panel.Name;
}

std::string PanelName(const ::testing::TestParamInfo<PanelCase>& info) {
  return info.param.Name;
}

// The population chart of distribution d: the title, the caption of d (none for an index
// without a distribution), the digits.
PanelCase Population(const char* name, std::uint8_t d, const char* caption) {
  return {name,
          GraphPopWidth,
          GraphPopHeight,
          [d](TCanvas& canvas) { DrawGraphPop(canvas, d); },
          BlackBgr,
          NavyBgr,
          GreenBgr,
          [caption](const TCanvas& canvas) {
            std::vector<TRect> boxes{canvas.TextBox(30, 10, "Distribution of population")};
            if (caption != nullptr) boxes.push_back(canvas.TextBox(40, 20, caption));
            for (int n = 1; n <= 7; ++n)
              boxes.push_back(canvas.TextBox(20 * n + 17, 186, std::to_string(n)));
            return boxes;
          }};
}

// Bars of no height draw nothing; what they leave set is what a period leaves.
void PerceptionWithoutBars(TCanvas& canvas) {
  ClearGraphPerception(canvas);
  DrawPerception(canvas, TRunState{});
}

std::vector<TRect> PerceptionTexts(const TCanvas& canvas) {
  std::vector<TRect> boxes{canvas.TextBox(67, 10, "Ingroup"), canvas.TextBox(287, 10, "Outgroup")};
  for (const int s : {0, 220}) {
    for (int n = 1; n <= 7; ++n)
      boxes.push_back(canvas.TextBox(s + 20 * n + 17, 186, std::to_string(n)));
  }
  return boxes;
}

std::vector<TRect> ProcessTexts(const TCanvas& canvas) {
  std::vector<TRect> boxes{canvas.TextBox(100, 10, "M"), canvas.TextBox(320, 10, "Pd"),
                           canvas.TextBox(540, 10, "Var")};
  for (const int s : {0, 220, 440}) boxes.push_back(canvas.TextBox(s + 100, 182, "time"));
  return boxes;
}

const PanelCase Panels[] = {
    Population("PopulationBell", 0, ": Bell"),
    Population("PopulationSkew", 1, ": Skew"),
    Population("PopulationBimodal", 2, ": Bimodal"),
    Population("PopulationWithoutADistribution", 3, nullptr),
    {"Perception", GraphPerceptionWidth, GraphPerceptionHeight, PerceptionWithoutBars, BlackBgr,
     NavyBgr, RedBgr, PerceptionTexts},
    {"Process", GraphProcessWidth, GraphProcessHeight, ClearGraphProcess, NavyBgr, NavyBgr,
     testing::Colors.Window, ProcessTexts},
};

class PanelTest : public ::testing::TestWithParam<PanelCase> {};

// Top and left edges carry the outline, the right and bottom ones lie past the panel.
TEST_P(PanelTest, EdgesAreBlackAtTheFirstClearingAndNavyAfter) {
  const PanelCase& panel = GetParam();
  TCanvas canvas(panel.Width, panel.Height, testing::Colors);
  for (const TColor edge : {panel.FirstEdge, NavyBgr, NavyBgr}) {
    SCOPED_TRACE(testing::Name(edge));
    panel.Draw(canvas);
    const TCanvas& image = canvas;
    for (int x = 0; x < panel.Width; ++x) ASSERT_EQ(Px(image, x, 0), edge) << "top, x " << x;
    for (int y = 0; y < panel.Height; ++y) ASSERT_EQ(Px(image, 0, y), edge) << "left, y " << y;
    for (int y = 1; y < panel.Height; ++y)
      ASSERT_EQ(Px(image, panel.Width - 1, y), testing::Colors.Window) << "right, y " << y;
    for (int x = 1; x < panel.Width; ++x)
      ASSERT_EQ(Px(image, x, panel.Height - 1), testing::Colors.Window) << "bottom, x " << x;
  }
  EXPECT_EQ(canvas.Pen.Color, panel.Pen);
  EXPECT_EQ(canvas.Pen.Width, 1);
  EXPECT_EQ(canvas.Brush.Color, panel.Brush);
  EXPECT_EQ(canvas.Font.Name, "Times New Roman");
  EXPECT_EQ(canvas.Font.Style, TFontStyles{TFontStyle::Bold});
}

// Drawn twice, so that the edges are navy: the only black left is text.
TEST_P(PanelTest, TextsLieInTheirBoxes) {
  const PanelCase& panel = GetParam();
  TCanvas canvas(panel.Width, panel.Height, testing::Colors);
  panel.Draw(canvas);
  panel.Draw(canvas);
  const TCanvas& image = canvas;
  const TColor ink = testing::Colors.WindowText;
  const std::vector<TRect> boxes = panel.Texts(canvas);
  EXPECT_TRUE(testing::StrayPixels(image, ink, boxes).empty());
  for (const TRect& box : boxes) EXPECT_GT(testing::CountIn(image, ink, box), 3);
}

INSTANTIATE_TEST_SUITE_P(Panels, PanelTest, ::testing::ValuesIn(Panels), PanelName);

}  // namespace
}  // namespace tesmara::charts
