/*
 * Draws shapes, lines and text into one buffer of packed pixels. The drawing calls turn the pen,
 * brush or panel font colour into pixel values, work out their shape in panel coordinates that may
 * lie outside the picture, and write through Plot and FillSpan, which drop whatever falls outside.
 * MoveTo and LineTo share the current position, so where a line starts depends on the call before
 * it.
 */
#include "charts/canvas.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <utility>

#include "charts/glyph_font.h"
#include "charts/glyph_table.h"

namespace tesmara::charts {

// A negative size counts as 0, which gives an empty buffer that every drawing call clips to
// nothing. The class declares both sizes before the buffer, so they are set by the time its length
// is worked out from them.
TCanvas::TCanvas(int width, int height, const TSystemColors& colors)
    : PictureWidth(std::max(width, 0)),
      PictureHeight(std::max(height, 0)),
      Picture(static_cast<std::size_t>(PictureWidth) * static_cast<std::size_t>(PictureHeight),
              PixelOf(colors.BtnFace)),
      System(colors),
      PanelColour(colors.WindowText) {
  SetClearingSize(TSize{DefaultClearingWidth, DefaultClearingHeight});
}

void TCanvas::SetClearingSize(TSize windowOuterSize) {
  // The extra 1 pushes a one-pixel outline off the right and bottom: on a panel 200 wide the
  // clearing is at least 201, so its last column is x = 200 while the picture ends at 199.
  Clearing = TSize{std::max(windowOuterSize.Width, PictureWidth + 1),
                   std::max(windowOuterSize.Height, PictureHeight + 1)};
}

void TCanvas::SetPanelFont(int pixelHeight, TColor color) {
  // The height is checked before either field changes, so a call that throws leaves the former
  // font in force.
  bool known = false;
  for (const TGlyphFont& font : ChartGlyphFonts()) known = known || font.PixelHeight == pixelHeight;
  if (!known) {
    throw std::out_of_range("no chart font at " + std::to_string(pixelHeight) +
                            " pixels: the glyph table was made for other sizes");
  }
  PanelPixels = pixelHeight;
  PanelColour = color;
}

TColor TCanvas::ColorAt(int x, int y) const {
  if (x < 0 || y < 0 || x >= PictureWidth || y >= PictureHeight)
    throw std::out_of_range("no pixel " + std::to_string(x) + ", " + std::to_string(y));
  return ColorOfPixel(Picture[Index(x, y)]);
}

void TCanvas::Plot(int x, int y, std::uint32_t pixel) {
  if (x < 0 || y < 0 || x >= PictureWidth || y >= PictureHeight) return;
  Picture[Index(x, y)] = pixel;
}

void TCanvas::FillSpan(int x1, int x2, int y, std::uint32_t pixel) {
  // The row has to be checked before Index is called, because a negative y would turn into a huge
  // unsigned offset. A span left empty by clipping, or passed in empty as Rectangle does, draws
  // nothing.
  if (y < 0 || y >= PictureHeight) return;
  x1 = std::max(x1, 0);
  x2 = std::min(x2, PictureWidth - 1);
  if (x1 > x2) return;
  const auto line = Picture.begin() + static_cast<std::ptrdiff_t>(Index(0, y));
  std::fill(line + x1, line + x2 + 1, pixel);
}

void TCanvas::Rectangle(int x1, int y1, int x2, int y2) {
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  if (x1 == x2 || y1 == y2) return;
  // A pen width of 0 or less still gives an outline one pixel wide.
  const int rim = std::max(Pen.Width, 1);
  const std::uint32_t pen = PixelOf(Pen.Color);
  const std::uint32_t brush = PixelOf(Brush.Color);
  // The outline is worked out on the whole rectangle and only then clipped, so
  // edges that fall outside the panel leave no trace on it.
  const int top = std::max(y1, 0);
  const int bottom = std::min(y2, PictureHeight);
  for (int y = top; y < bottom; ++y) {
    if (y < y1 + rim || y >= y2 - rim) {
      FillSpan(x1, x2 - 1, y, pen);
      continue;
    }
    // Both limits are clamped so that a thick rim cannot make the three spans overlap or leave the
    // rectangle. With x1 = 0, x2 = 4 and a rim of 3, both become 3: the pen covers 0 to 2, the
    // inside is empty, and the pen covers 3.
    const int innerLeft = std::min(x1 + rim, x2);
    const int innerRight = std::max(x2 - rim, innerLeft);  // one past the inside
    FillSpan(x1, innerLeft - 1, y, pen);
    FillSpan(innerLeft, innerRight - 1, y, brush);
    FillSpan(innerRight, x2 - 1, y, pen);
  }
}

void TCanvas::Ellipse(int x1, int y1, int x2, int y2) {
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  const int w = x2 - x1;
  const int h = y2 - y1;
  // Beyond 16-bit sides the whole-number test below would overflow; no panel comes
  // near, and the 16-bit coordinates of old drawing systems stopped there too.
  if (w == 0 || h == 0 || w > MaxEllipseSide || h > MaxEllipseSide) return;
  const int rim = std::max(Pen.Width, 1);
  const std::uint32_t pen = PixelOf(Pen.Color);
  const std::uint32_t brush = PixelOf(Brush.Color);

  // Cell (i, j) of the box belongs to the ellipse when its centre lies inside:
  // ((2i + 1 - w) / w)^2 + ((2j + 1 - h) / h)^2 <= 1, in whole numbers.
  const std::int64_t ww = static_cast<std::int64_t>(w) * w;
  const std::int64_t hh = static_cast<std::int64_t>(h) * h;
  // Here u and v are twice the distance of the cell's centre from the middle, which keeps them
  // whole. In a 4 x 4 box the corner has u = v = -3, and 9 * 16 + 9 * 16 = 288 exceeds 256, so it
  // is outside; its neighbour with u = -1 gives 160 and is inside.
  const auto inside = [&](int i, int j) {
    if (i < 0 || j < 0 || i >= w || j >= h) return false;
    const std::int64_t u = 2 * static_cast<std::int64_t>(i) + 1 - w;
    const std::int64_t v = 2 * static_cast<std::int64_t>(j) + 1 - h;
    return u * u * hh + v * v * ww <= ww * hh;
  };

  const int left = std::max(x1, 0);
  const int right = std::min(x2, PictureWidth);
  const int top = std::max(y1, 0);
  const int bottom = std::min(y2, PictureHeight);
  for (int y = top; y < bottom; ++y) {
    for (int x = left; x < right; ++x) {
      const int i = x - x1;
      const int j = y - y1;
      if (!inside(i, j)) continue;
      bool border = false;
      // Looks up to rim cells away in the four straight directions and stops at the first cell
      // outside. The test uses the whole ellipse, not its clipped part, so the panel's edge never
      // counts as a border.
      for (int d = 1; d <= rim && !border; ++d) {
        border = !inside(i - d, j) || !inside(i + d, j) || !inside(i, j - d) || !inside(i, j + d);
      }
      Plot(x, y, border ? pen : brush);
    }
  }
}

void TCanvas::MoveTo(int x, int y) {
  Position = TPoint{x, y};
}

void TCanvas::LineTo(int x, int y) {
  const TPoint from = Position;
  // The position moves before anything is drawn, so both the wide and the thin path leave it at
  // the end point; the start is kept in from.
  Position = TPoint{x, y};
  if (Pen.Width > 1) {
    WideSegment(from, Position);
    return;
  }
  int cx = from.X;
  int cy = from.Y;
  const int dx = std::abs(x - cx);
  const int dy = std::abs(y - cy);
  const int sx = cx < x ? 1 : -1;
  const int sy = cy < y ? 1 : -1;
  const std::uint32_t pen = PixelOf(Pen.Color);

  // Bresenham's walk from A, stopping before B.
  int err = dx - dy;
  while (cx != x || cy != y) {
    Plot(cx, cy, pen);
    // Both tests use the error from before either step, so one round can move in x and y together.
    // From (0, 0) to (3, 1) the error starts at 2 and the pixels are (0, 0), (1, 0) and (2, 1).
    const int e2 = 2 * err;
    if (e2 > -dy) {
      err -= dy;
      cx += sx;
    }
    if (e2 < dx) {
      err += dx;
      cy += sy;
    }
  }
}

// A wide pen is round: every cell whose centre lies within half the pen's width
// of the segment, so the line is as thick across as the pen in every direction,
// its ends are round and consecutive segments join without notches.
void TCanvas::WideSegment(TPoint a, TPoint b) {
  // Without this a segment of no length would leave a round dot, whereas the thin line draws
  // nothing there.
  if (a == b) return;
  const int width = Pen.Width;
  // Half the width is rounded up so that the box searched cannot cut off part of the line.
  const int reach = (width + 1) / 2;
  const std::uint32_t pen = PixelOf(Pen.Color);
  // Squared distances times 4, in whole numbers: 4 d^2 <= width^2.
  const std::int64_t limit = static_cast<std::int64_t>(width) * width;
  const std::int64_t ux = b.X - a.X;
  const std::int64_t uy = b.Y - a.Y;
  const std::int64_t length2 = ux * ux + uy * uy;
  const int left = std::max(std::min(a.X, b.X) - reach, 0);
  const int right = std::min(std::max(a.X, b.X) + reach, PictureWidth - 1);
  const int top = std::max(std::min(a.Y, b.Y) - reach, 0);
  const int bottom = std::min(std::max(a.Y, b.Y) + reach, PictureHeight - 1);
  for (int py = top; py <= bottom; ++py) {
    for (int px = left; px <= right; ++px) {
      const std::int64_t vx = px - a.X;
      const std::int64_t vy = py - a.Y;
      // The dot product tells which part of the segment is nearest: 0 or less means the end a,
      // length2 or more the end b, and anything between a point along it.
      const std::int64_t along = vx * ux + vy * uy;
      bool near = false;
      if (along <= 0) {
        near = 4 * (vx * vx + vy * vy) <= limit;
      } else if (along >= length2) {
        const std::int64_t wx = px - b.X;
        const std::int64_t wy = py - b.Y;
        near = 4 * (wx * wx + wy * wy) <= limit;
      } else {
        // The cross product is the distance from the line times the segment's length, so
        // multiplying the limit by length2 avoids a root and a division. For width 3 and a level
        // segment 40 long, 4 * 1600 * d^2 <= 9 * 1600 holds up to d = 1.5, which gives three rows.
        const std::int64_t across = vx * uy - vy * ux;
        near = 4 * across * across <= limit * length2;
      }
      if (near) Plot(px, py, pen);
    }
  }
}

TRect TCanvas::TextBox(int x, int y, std::string_view text) const {
  const TGlyphFont& font = FindGlyphFont(Font.Name, Font.Style, PanelPixels);
  return TRect{x, y, TextWidth(font, text), font.Height};
}

void TCanvas::TextOut(int x, int y, std::string_view text) {
  const TGlyphFont& font = FindGlyphFont(Font.Name, Font.Style, PanelPixels);
  const TRect box{x, y, TextWidth(font, text), font.Height};
  const std::uint32_t brush = PixelOf(Brush.Color);
  // The cell is filled before the glyphs, or the fill would cover them. It also wipes what was
  // drawn there earlier, so callers set the brush to the background they want behind the text.
  for (int row = box.Top; row <= box.Bottom(); ++row) FillSpan(box.Left, box.Right(), row, brush);
  const std::uint32_t ink = PixelOf(PanelColour);
  ForEachInkPixel(font, x, y, text, [&](int px, int py) { Plot(px, py, ink); });
}

}  // namespace tesmara::charts
