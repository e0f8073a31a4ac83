#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

#include "charts/canvas.h"
#include "charts/color_values.h"
#include "pixels.h"

namespace tesmara::charts {
namespace {

using testing::ColoursOf;
using testing::Px;

constexpr TColor Blank = WhiteBgr;
constexpr TColor PenColour = NavyBgr;
constexpr TColor BrushColour = GreenBgr;

// A 200 x 200 canvas wiped white, with a navy pen and a green brush.
TCanvas Prepared(int width = 200, int height = 200) {
  TCanvas canvas(width, height, testing::Colors);
  canvas.Pen.Color = WhiteBgr;
  canvas.Brush.Color = WhiteBgr;
  canvas.Rectangle(-1, -1, width + 1, height + 1);
  canvas.Pen.Color = PenColour;
  canvas.Brush.Color = BrushColour;
  return canvas;
}

TEST(CanvasTest, NewCanvasHasBlackOnePixelPenAndPanelSize) {
  const TCanvas canvas(420, 200, testing::Colors);
  EXPECT_EQ(canvas.Pen.Color, BlackBgr);
  EXPECT_EQ(canvas.Pen.Width, 1);
  EXPECT_EQ(canvas.Width(), 420);
  EXPECT_EQ(canvas.Height(), 200);
  EXPECT_EQ(canvas.PanelFontPixelHeight(), 12);
  EXPECT_EQ(canvas.PanelFontColor(), testing::Colors.WindowText);
  EXPECT_EQ(Px(canvas, 0, 0), testing::Colors.BtnFace);
  EXPECT_EQ(canvas.ClearingSize(), (TSize{733, 658}));
}

// Corners in any order; columns and rows from the smaller coordinate up to, not
// including, the larger one; outline in the pen colour, inside in the brush.
TEST(CanvasTest, RectangleCoversHalfOpenCellsWithOutlineAndFill) {
  const int corners[][4] = {
      {31, 180, 49, 75}, {49, 75, 31, 180}, {31, 75, 49, 180}, {49, 180, 31, 75}};
  for (const auto& c : corners) {
    TCanvas canvas = Prepared();
    canvas.Rectangle(c[0], c[1], c[2], c[3]);
    const TCanvas& image = canvas;
    SCOPED_TRACE(testing::Name(Px(image, 40, 100)));
    for (int y = 70; y < 185; ++y) {
      for (int x = 25; x < 55; ++x) {
        TColor expected = Blank;
        if (x >= 31 && x <= 48 && y >= 75 && y <= 179) {
          expected = (x == 31 || x == 48 || y == 75 || y == 179) ? PenColour : BrushColour;
        }
        ASSERT_EQ(Px(image, x, y), expected) << "at " << x << ", " << y;
      }
    }
  }
}

TEST(CanvasTest, RectangleOfZeroWidthOrHeightDrawsNothing) {
  const int corners[][4] = {{31, 180, 49, 180}, {40, 10, 40, 90}, {7, 7, 7, 7}};
  for (const auto& c : corners) {
    TCanvas canvas = Prepared();
    const std::vector<std::uint32_t> before = canvas.Pixels();
    canvas.Rectangle(c[0], c[1], c[2], c[3]);
    EXPECT_EQ(canvas.Pixels(), before);
  }
}

TEST(CanvasTest, RectangleOneCellHighIsAllOutline) {
  TCanvas canvas = Prepared();
  canvas.Rectangle(31, 180, 49, 179);
  for (int x = 31; x <= 48; ++x) EXPECT_EQ(Px(canvas, x, 179), PenColour);
  EXPECT_EQ(Px(canvas, 40, 178), Blank);
  EXPECT_EQ(Px(canvas, 40, 180), Blank);
}

// The clearing rectangle reaches past the panel: only its top and left edges
// show, and the far corner outside the panel leaves no trace.
TEST(CanvasTest, RectangleIsClippedBeforeItsOutlineShows) {
  TCanvas canvas = Prepared();
  canvas.Rectangle(0, 0, 733, 658);
  const TCanvas& image = canvas;
  for (int i = 0; i < 200; ++i) {
    EXPECT_EQ(Px(image, i, 0), PenColour);
    EXPECT_EQ(Px(image, 0, i), PenColour);
    if (i > 0) {
      EXPECT_EQ(Px(image, 199, i), BrushColour);
      EXPECT_EQ(Px(image, i, 199), BrushColour);
    }
  }
  canvas.Rectangle(31, 180, 49, -120);  // a share of 1: cut off at the top edge
  EXPECT_EQ(Px(image, 40, 0), BrushColour);
  EXPECT_EQ(Px(image, 31, 0), PenColour);
}

TEST(CanvasTest, LineStopsBeforeItsEndAndMovesThePenThere) {
  struct Case {
    TPoint From, To;
    std::vector<TPoint> Covered;
    TPoint NotCovered;
  };
  const Case cases[] = {
      {{10, 180}, {190, 180}, {{10, 180}, {100, 180}, {189, 180}}, {190, 180}},
      {{190, 180}, {10, 180}, {{190, 180}, {11, 180}}, {10, 180}},
      {{10, 180}, {10, 20}, {{10, 180}, {10, 21}}, {10, 20}},
      {{40, 177}, {40, 183}, {{40, 177}, {40, 180}, {40, 182}}, {40, 183}},
      {{0, 0}, {5, 5}, {{0, 0}, {2, 2}, {4, 4}}, {5, 5}},
      // Shallow: the step down comes after the midway tie, at x = 14, not 13.
      {{10, 10}, {16, 11}, {{10, 10}, {11, 10}, {12, 10}, {13, 10}, {14, 11}, {15, 11}}, {13, 11}},
  };
  for (const Case& c : cases) {
    TCanvas canvas = Prepared();
    canvas.MoveTo(c.From.X, c.From.Y);
    canvas.LineTo(c.To.X, c.To.Y);
    for (const TPoint& p : c.Covered)
      EXPECT_EQ(Px(canvas, p.X, p.Y), PenColour) << p.X << "," << p.Y;
    EXPECT_EQ(Px(canvas, c.NotCovered.X, c.NotCovered.Y), Blank);
    EXPECT_EQ(canvas.PenPos(), c.To);
    const int length = std::max(std::abs(c.To.X - c.From.X), std::abs(c.To.Y - c.From.Y));
    EXPECT_EQ(testing::CountIn(canvas, PenColour, testing::Whole(canvas)), length);
  }
}

// The distance from a cell's centre to the nearest point of a path of segments.
double DistanceToPath(double x, double y, const std::vector<TPoint>& path) {
  double nearest = std::numeric_limits<double>::infinity();
  for (std::size_t i = 1; i < path.size(); ++i) {
    const double ax = path[i - 1].X;
    const double ay = path[i - 1].Y;
    const double ux = path[i].X - ax;
    const double uy = path[i].Y - ay;
    const double t = std::clamp(((x - ax) * ux + (y - ay) * uy) / (ux * ux + uy * uy), 0.0, 1.0);
    nearest = std::min(nearest, std::hypot(x - (ax + t * ux), y - (ay + t * uy)));
  }
  return nearest;
}

// A 3-pixel pen sweeps a disc of diameter 3 along the path: as thick across a
// sloped line as across a level one, round at the ends, no notch at a joint.
TEST(CanvasTest, ThreePixelPenIsRoundAndEquallyThickAtAnyAngle) {
  struct Case {
    const char* Name;
    std::vector<TPoint> Path;
  };
  const Case cases[] = {
      {"level", {{20, 120}, {60, 120}}},
      {"upright", {{100, 60}, {100, 20}}},
      {"30 degrees", {{20, 150}, {107, 100}}},
      {"45 degrees", {{20, 150}, {100, 70}}},
      {"80 degrees", {{100, 180}, {117, 82}}},
      {"a joint", {{20, 100}, {60, 40}, {100, 120}, {180, 110}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TCanvas canvas = Prepared();
    canvas.Pen.Width = 3;
    canvas.MoveTo(c.Path.front().X, c.Path.front().Y);
    for (std::size_t i = 1; i < c.Path.size(); ++i) canvas.LineTo(c.Path[i].X, c.Path[i].Y);
    EXPECT_EQ(canvas.PenPos(), c.Path.back());
    EXPECT_EQ(canvas.Pen.Width, 3);
    const TCanvas& image = canvas;
    for (int y = 0; y < image.Height(); ++y) {
      for (int x = 0; x < image.Width(); ++x) {
        const double d = DistanceToPath(x, y, c.Path);
        if (d < 1.45) {
          ASSERT_EQ(Px(image, x, y), PenColour) << "at " << x << ", " << y;
        } else if (d > 1.55) {
          ASSERT_EQ(Px(image, x, y), Blank) << "at " << x << ", " << y;
        }
      }
    }
  }
}

// The dot of the process charts: an ellipse in the box (x-2, y-2)-(x+2, y+2).
TEST(CanvasTest, SmallEllipseIsARoundedFourByFourDot) {
  TCanvas canvas = Prepared();
  canvas.Ellipse(18, 126, 22, 130);
  const char* expected[] = {
      // x 17..22, rows 125..130
      "......",  //
      "..##..",  //
      ".#oo#.",  //
      ".#oo#.",  //
      "..##..",  //
      "......",
  };
  for (int row = 0; row < 6; ++row) {
    for (int col = 0; col < 6; ++col) {
      const char c = expected[row][col];
      const TColor want = c == '#' ? PenColour : (c == 'o' ? BrushColour : Blank);
      EXPECT_EQ(Px(canvas, 17 + col, 125 + row), want) << "at " << 17 + col << ", " << 125 + row;
    }
  }
}

TEST(CanvasTest, EllipseIsInscribedInTheRectanglesCells) {
  TCanvas canvas = Prepared();
  canvas.Ellipse(60, 20, 20, 100);  // corners in either order, 40 x 80 cells
  const TCanvas& image = canvas;
  const TRect cells{20, 20, 40, 80};
  EXPECT_EQ(testing::StrayPixels(image, PenColour, {cells}).size(), 0u);
  EXPECT_EQ(testing::StrayPixels(image, BrushColour, {cells}).size(), 0u);
  // It touches the middle of every side of the box, and not its corners.
  for (const TPoint& p : {TPoint{39, 20}, TPoint{39, 99}, TPoint{20, 59}, TPoint{59, 59}}) {
    EXPECT_EQ(Px(image, p.X, p.Y), PenColour);
  }
  for (const TPoint& p : {TPoint{20, 20}, TPoint{59, 20}, TPoint{20, 99}, TPoint{59, 99}}) {
    EXPECT_EQ(Px(image, p.X, p.Y), Blank);
  }
  EXPECT_EQ(Px(image, 40, 60), BrushColour);
  // Mirror symmetric in both directions.
  for (int y = 20; y < 100; ++y) {
    for (int x = 20; x < 60; ++x) ASSERT_EQ(Px(image, x, y), Px(image, 79 - x, y));
  }
}

TEST(CanvasTest, TextFillsItsCellWithTheBrushAndDrawsGlyphsInTheFontColour) {
  TCanvas canvas = Prepared();
  canvas.Brush.Color = YellowBgr;
  canvas.Font.Name = "Times New Roman";
  canvas.Font.Style = {TFontStyle::Bold};
  canvas.TextOut(67, 10, "Ingroup");
  const TRect box = canvas.TextBox(67, 10, "Ingroup");
  EXPECT_EQ(box.Left, 67);
  EXPECT_EQ(box.Top, 10);
  EXPECT_GE(box.Height, 12);
  EXPECT_GT(box.Width, 30);

  const TCanvas& image = canvas;
  const TColor yellow = YellowBgr;
  const TColor ink = canvas.PanelFontColor();
  EXPECT_EQ(Px(image, 67, 10), yellow);
  EXPECT_EQ(Px(image, box.Right(), box.Bottom()), yellow);
  EXPECT_EQ(testing::StrayPixels(image, yellow, {box}).size(), 0u);
  EXPECT_EQ(testing::StrayPixels(image, ink, {box}).size(), 0u);
  EXPECT_GT(testing::CountIn(image, ink, box), 20);
  // Glyphs without antialiasing: ink, box and what was there before, nothing else.
  EXPECT_EQ(ColoursOf(image), (std::set<TColor>{Blank, yellow, ink}));
}

TEST(CanvasTest, TextTakesItsColourFromThePanelFont) {
  TCanvas canvas = Prepared();
  canvas.Font.Name = "Times New Roman";
  canvas.Font.Style = {TFontStyle::Bold};
  canvas.SetPanelFont(TCanvas::DefaultPanelFontPixelHeight, RedBgr);
  canvas.TextOut(10, 10, "time");
  EXPECT_GT(testing::CountIn(canvas, RedBgr, canvas.TextBox(10, 10, "time")), 10);
}

// The cells of the table's Times New Roman bold at 12 pixels: 14 rows, and the width
// the advances and the pairs' kerning give, rounded once for the whole text ("AV"
// stands closer than "A" and "V" apart).
TEST(CanvasTest, TextBoxesAreTheGlyphTablesCells) {
  TCanvas canvas = Prepared();
  canvas.Font.Name = "Times New Roman";
  canvas.Font.Style = {TFontStyle::Bold};
  const struct {
    const char* Text;
    int Width;
  } cases[] = {{"Ingroup", 42}, {"Outgroup", 50}, {"Distribution of population", 134},
               {"time", 23},    {"A", 9},         {"V", 9},
               {"AV", 16},      {"", 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(canvas.TextBox(5, 7, c.Text), (TRect{5, 7, c.Width, 14})) << c.Text;
  }
}

// A face, style, size or character the glyph table was not made with is a fault: it
// throws, and nothing is drawn.
TEST(CanvasTest, TextTheGlyphTableCannotDrawThrowsAndDrawsNothing) {
  const struct {
    const char* Case;
    const char* Name;
    TFontStyles Style;
    const char* Text;
  } cases[] = {
      {"another face", "Arial", {TFontStyle::Bold}, "time"},
      {"the regular style", "Times New Roman", {}, "time"},
      {"italic too", "Times New Roman", {TFontStyle::Bold, TFontStyle::Italic}, "time"},
      {"a character past ASCII", "Times New Roman", {TFontStyle::Bold}, "caf\xE9"},
      {"a control character", "Times New Roman", {TFontStyle::Bold}, "a\tb"},
  };
  for (const auto& c : cases) {
    TCanvas canvas = Prepared();
    canvas.Font.Name = c.Name;
    canvas.Font.Style = c.Style;
    const std::vector<std::uint32_t> before = canvas.Pixels();
    EXPECT_THROW(canvas.TextOut(10, 10, c.Text), std::out_of_range) << c.Case;
    EXPECT_THROW(canvas.TextBox(10, 10, c.Text), std::out_of_range) << c.Case;
    EXPECT_EQ(canvas.Pixels(), before) << c.Case;
  }
}

// The panel font's size is the window font's: a size the table lacks is refused at once,
// and the panel font stays as it was.
TEST(CanvasTest, PanelFontOfASizeTheTableLacksIsRefused) {
  TCanvas canvas = Prepared();
  for (const int pixels : {0, 11, 13, 24}) {
    EXPECT_THROW(canvas.SetPanelFont(pixels, RedBgr), std::out_of_range) << pixels;
    EXPECT_EQ(canvas.PanelFontPixelHeight(), 12);
    EXPECT_EQ(canvas.PanelFontColor(), testing::Colors.WindowText);
  }
}

TEST(CanvasTest, ClearingSizeNeverFallsBelowThePanelPlusOne) {
  TCanvas canvas(640, 200, testing::Colors);
  canvas.SetClearingSize(TSize{900, 700});
  EXPECT_EQ(canvas.ClearingSize(), (TSize{900, 700}));
  canvas.SetClearingSize(TSize{300, 100});
  EXPECT_EQ(canvas.ClearingSize(), (TSize{641, 201}));
}

}  // namespace
}  // namespace tesmara::charts
