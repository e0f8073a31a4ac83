#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "charts/canvas.h"
#include "charts/colors.h"
#include "pixels.h"

namespace tesmara::charts {
namespace {

using testing::ColoursOf;
using testing::Px;

const QRgb Blank = QColor(Qt::white).rgb();
const QRgb PenColour = QColor(0, 0, 128).rgb();
const QRgb BrushColour = QColor(0, 128, 0).rgb();

// A 200 x 200 canvas wiped white, with a navy pen and a green brush.
TCanvas Prepared(int width = 200, int height = 200) {
  TCanvas canvas(width, height);
  canvas.Pen.Color = Qt::white;
  canvas.Brush.Color = Qt::white;
  canvas.Rectangle(-1, -1, width + 1, height + 1);
  canvas.Pen.Color = QColor(PenColour);
  canvas.Brush.Color = QColor(BrushColour);
  return canvas;
}

TEST(CanvasTest, NewCanvasHasBlackOnePixelPenAndPanelSize) {
  const TCanvas canvas(420, 200);
  EXPECT_EQ(canvas.Pen.Color, QColor(Qt::black));
  EXPECT_EQ(canvas.Pen.Width, 1);
  EXPECT_EQ(canvas.Image().size(), QSize(420, 200));
  EXPECT_EQ(canvas.PanelFont().pixelSize(), 12);
  EXPECT_EQ(canvas.PanelFontColor(), clWindowText());
  EXPECT_EQ(canvas.ClearingSize(), QSize(733, 658));
}

// Corners in any order; columns and rows from the smaller coordinate up to, not
// including, the larger one; outline in the pen colour, inside in the brush.
TEST(CanvasTest, RectangleCoversHalfOpenCellsWithOutlineAndFill) {
  const int corners[][4] = {
      {31, 180, 49, 75}, {49, 75, 31, 180}, {31, 75, 49, 180}, {49, 180, 31, 75}};
  for (const auto& c : corners) {
    TCanvas canvas = Prepared();
    canvas.Rectangle(c[0], c[1], c[2], c[3]);
    const QImage& image = canvas.Image();
    SCOPED_TRACE(testing::Name(Px(image, 40, 100)));
    for (int y = 70; y < 185; ++y) {
      for (int x = 25; x < 55; ++x) {
        QRgb expected = Blank;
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
    const QImage before = canvas.Image();
    canvas.Rectangle(c[0], c[1], c[2], c[3]);
    EXPECT_EQ(canvas.Image(), before);
  }
}

TEST(CanvasTest, RectangleOneCellHighIsAllOutline) {
  TCanvas canvas = Prepared();
  canvas.Rectangle(31, 180, 49, 179);
  for (int x = 31; x <= 48; ++x) EXPECT_EQ(Px(canvas.Image(), x, 179), PenColour);
  EXPECT_EQ(Px(canvas.Image(), 40, 178), Blank);
  EXPECT_EQ(Px(canvas.Image(), 40, 180), Blank);
}

// The clearing rectangle reaches past the panel: only its top and left edges
// show, and the far corner outside the panel leaves no trace.
TEST(CanvasTest, RectangleIsClippedBeforeItsOutlineShows) {
  TCanvas canvas = Prepared();
  canvas.Rectangle(0, 0, 733, 658);
  const QImage& image = canvas.Image();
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
    QPoint From, To;
    std::vector<QPoint> Covered;
    QPoint NotCovered;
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
    canvas.MoveTo(c.From.x(), c.From.y());
    canvas.LineTo(c.To.x(), c.To.y());
    for (const QPoint& p : c.Covered)
      EXPECT_EQ(Px(canvas.Image(), p.x(), p.y()), PenColour) << p.x() << "," << p.y();
    EXPECT_EQ(Px(canvas.Image(), c.NotCovered.x(), c.NotCovered.y()), Blank);
    EXPECT_EQ(canvas.PenPos(), c.To);
    const int length = std::max(std::abs(c.To.x() - c.From.x()), std::abs(c.To.y() - c.From.y()));
    EXPECT_EQ(testing::CountIn(canvas.Image(), PenColour, canvas.Image().rect()), length);
  }
}

// The distance from a cell's centre to the nearest point of a path of segments.
double DistanceToPath(QPointF cell, const std::vector<QPoint>& path) {
  double nearest = std::numeric_limits<double>::infinity();
  for (std::size_t i = 1; i < path.size(); ++i) {
    const QPointF a = path[i - 1];
    const QPointF u = QPointF(path[i]) - a;
    const double t =
        std::clamp(QPointF::dotProduct(cell - a, u) / QPointF::dotProduct(u, u), 0.0, 1.0);
    const QPointF gap = cell - (a + t * u);
    nearest = std::min(nearest, std::hypot(gap.x(), gap.y()));
  }
  return nearest;
}

// A 3-pixel pen sweeps a disc of diameter 3 along the path: as thick across a
// sloped line as across a level one, round at the ends, no notch at a joint.
TEST(CanvasTest, ThreePixelPenIsRoundAndEquallyThickAtAnyAngle) {
  struct Case {
    const char* Name;
    std::vector<QPoint> Path;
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
    canvas.MoveTo(c.Path.front().x(), c.Path.front().y());
    for (std::size_t i = 1; i < c.Path.size(); ++i) canvas.LineTo(c.Path[i].x(), c.Path[i].y());
    EXPECT_EQ(canvas.PenPos(), c.Path.back());
    EXPECT_EQ(canvas.Pen.Width, 3);
    const QImage& image = canvas.Image();
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        const double d = DistanceToPath(QPointF(x, y), c.Path);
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
      const QRgb want = c == '#' ? PenColour : (c == 'o' ? BrushColour : Blank);
      EXPECT_EQ(Px(canvas.Image(), 17 + col, 125 + row), want)
          << "at " << 17 + col << ", " << 125 + row;
    }
  }
}

TEST(CanvasTest, EllipseIsInscribedInTheRectanglesCells) {
  TCanvas canvas = Prepared();
  canvas.Ellipse(60, 20, 20, 100);  // corners in either order, 40 x 80 cells
  const QImage& image = canvas.Image();
  const QRect cells(20, 20, 40, 80);
  EXPECT_EQ(testing::StrayPixels(image, PenColour, {cells}).size(), 0u);
  EXPECT_EQ(testing::StrayPixels(image, BrushColour, {cells}).size(), 0u);
  // It touches the middle of every side of the box, and not its corners.
  for (const QPoint& p : {QPoint(39, 20), QPoint(39, 99), QPoint(20, 59), QPoint(59, 59)}) {
    EXPECT_EQ(Px(image, p.x(), p.y()), PenColour);
  }
  for (const QPoint& p : {QPoint(20, 20), QPoint(59, 20), QPoint(20, 99), QPoint(59, 99)}) {
    EXPECT_EQ(Px(image, p.x(), p.y()), Blank);
  }
  EXPECT_EQ(Px(image, 40, 60), BrushColour);
  // Mirror symmetric in both directions.
  for (int y = 20; y < 100; ++y) {
    for (int x = 20; x < 60; ++x) ASSERT_EQ(Px(image, x, y), Px(image, 79 - x, y));
  }
}

TEST(CanvasTest, TextFillsItsCellWithTheBrushAndDrawsGlyphsInTheFontColour) {
  TCanvas canvas = Prepared();
  canvas.Brush.Color = Qt::yellow;
  canvas.Font.Name = QStringLiteral("Times New Roman");
  canvas.Font.Style = {TFontStyle::Bold};
  canvas.TextOut(67, 10, QStringLiteral("Ingroup"));
  const QRect box = canvas.TextBox(67, 10, QStringLiteral("Ingroup"));
  EXPECT_EQ(box.topLeft(), QPoint(67, 10));
  EXPECT_GE(box.height(), 12);
  EXPECT_GT(box.width(), 30);

  const QImage& image = canvas.Image();
  const QRgb yellow = QColor(Qt::yellow).rgb();
  const QRgb ink = canvas.PanelFontColor().rgb();
  EXPECT_EQ(Px(image, 67, 10), yellow);
  EXPECT_EQ(Px(image, box.right(), box.bottom()), yellow);
  EXPECT_EQ(testing::StrayPixels(image, yellow, {box}).size(), 0u);
  EXPECT_EQ(testing::StrayPixels(image, ink, {box}).size(), 0u);
  EXPECT_GT(testing::CountIn(image, ink, box), 20);
  // Glyphs without antialiasing: ink, box and what was there before, nothing else.
  EXPECT_EQ(ColoursOf(image), (std::set<QRgb>{Blank, yellow, ink}));
}

TEST(CanvasTest, TextTakesSizeAndColourFromThePanelFont) {
  TCanvas canvas = Prepared();
  canvas.Font.Name = QStringLiteral("Times New Roman");
  const QRect small = canvas.TextBox(0, 0, QStringLiteral("time"));
  QFont big = canvas.PanelFont();
  big.setPixelSize(24);
  canvas.SetPanelFont(big, Qt::red);
  const QRect large = canvas.TextBox(0, 0, QStringLiteral("time"));
  EXPECT_GT(large.height(), small.height() * 3 / 2);
  canvas.TextOut(10, 10, QStringLiteral("time"));
  EXPECT_GT(testing::CountIn(canvas.Image(), QColor(Qt::red).rgb(), large.translated(10, 10)), 10);
}

TEST(CanvasTest, ClearingSizeNeverFallsBelowThePanelPlusOne) {
  TCanvas canvas(640, 200);
  canvas.SetClearingSize(QSize(900, 700));
  EXPECT_EQ(canvas.ClearingSize(), QSize(900, 700));
  canvas.SetClearingSize(QSize(300, 100));
  EXPECT_EQ(canvas.ClearingSize(), QSize(641, 201));
}

}  // namespace
}  // namespace tesmara::charts
