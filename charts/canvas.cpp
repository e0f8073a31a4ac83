#include "charts/canvas.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <utility>

#include "charts/colors.h"
#include "charts/fonts.h"

namespace tesmara::charts {

namespace {

QFont DefaultPanelFont() {
  QFont font(DefaultSansFamily());
  font.setPixelSize(TCanvas::DefaultPanelFontPixelHeight);
  return font;
}

}  // namespace

TCanvas::TCanvas(int width, int height)
    : Picture(std::max(width, 0), std::max(height, 0), QImage::Format_RGB32),
      PanelFontFace(DefaultPanelFont()),
      PanelFontColour(clWindowText()) {
  Picture.fill(clBtnFace());
  Font.Name = PanelFontFace.family();
  SetClearingSize(QSize(DefaultClearingWidth, DefaultClearingHeight));
}

void TCanvas::SetClearingSize(QSize windowOuterSize) {
  Clearing = QSize(std::max(windowOuterSize.width(), Picture.width() + 1),
                   std::max(windowOuterSize.height(), Picture.height() + 1));
}

void TCanvas::SetPanelFont(const QFont& font, const QColor& color) {
  PanelFontFace = font;
  PanelFontColour = color;
}

void TCanvas::Plot(int x, int y, QRgb color) {
  if (x < 0 || y < 0 || x >= Picture.width() || y >= Picture.height()) return;
  reinterpret_cast<QRgb*>(Picture.scanLine(y))[x] = color;
}

void TCanvas::FillSpan(int x1, int x2, int y, QRgb color) {
  if (y < 0 || y >= Picture.height()) return;
  x1 = std::max(x1, 0);
  x2 = std::min(x2, Picture.width() - 1);
  if (x1 > x2) return;
  QRgb* line = reinterpret_cast<QRgb*>(Picture.scanLine(y));
  std::fill(line + x1, line + x2 + 1, color);
}

void TCanvas::Rectangle(int x1, int y1, int x2, int y2) {
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  if (x1 == x2 || y1 == y2) return;
  const int rim = std::max(Pen.Width, 1);
  const QRgb pen = Pen.Color.rgb();
  const QRgb brush = Brush.Color.rgb();
  // The outline is worked out on the whole rectangle and only then clipped, so
  // edges that fall outside the panel leave no trace on it.
  const int top = std::max(y1, 0);
  const int bottom = std::min(y2, Picture.height());
  for (int y = top; y < bottom; ++y) {
    if (y < y1 + rim || y >= y2 - rim) {
      FillSpan(x1, x2 - 1, y, pen);
      continue;
    }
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
  if (w == 0 || h == 0) return;
  const int rim = std::max(Pen.Width, 1);
  const QRgb pen = Pen.Color.rgb();
  const QRgb brush = Brush.Color.rgb();

  // Cell (i, j) of the box belongs to the ellipse when its centre lies inside:
  // ((2i + 1 - w) / w)^2 + ((2j + 1 - h) / h)^2 <= 1, in whole numbers.
  const long double ww = static_cast<long double>(w) * w;
  const long double hh = static_cast<long double>(h) * h;
  const auto inside = [&](int i, int j) {
    if (i < 0 || j < 0 || i >= w || j >= h) return false;
    const long double u = 2.0L * i + 1 - w;
    const long double v = 2.0L * j + 1 - h;
    return u * u * hh + v * v * ww <= ww * hh;
  };

  const int left = std::max(x1, 0);
  const int right = std::min(x2, Picture.width());
  const int top = std::max(y1, 0);
  const int bottom = std::min(y2, Picture.height());
  for (int y = top; y < bottom; ++y) {
    for (int x = left; x < right; ++x) {
      const int i = x - x1;
      const int j = y - y1;
      if (!inside(i, j)) continue;
      bool border = false;
      for (int d = 1; d <= rim && !border; ++d) {
        border = !inside(i - d, j) || !inside(i + d, j) || !inside(i, j - d) || !inside(i, j + d);
      }
      Plot(x, y, border ? pen : brush);
    }
  }
}

void TCanvas::MoveTo(int x, int y) {
  Position = QPoint(x, y);
}

void TCanvas::LineTo(int x, int y) {
  const QPoint from = Position;
  Position = QPoint(x, y);
  if (Pen.Width > 1) {
    WideSegment(from, Position);
    return;
  }
  int cx = from.x();
  int cy = from.y();
  const int dx = std::abs(x - cx);
  const int dy = std::abs(y - cy);
  const int sx = cx < x ? 1 : -1;
  const int sy = cy < y ? 1 : -1;
  const QRgb pen = Pen.Color.rgb();

  // Bresenham's walk from A, stopping before B.
  int err = dx - dy;
  while (cx != x || cy != y) {
    Plot(cx, cy, pen);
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
void TCanvas::WideSegment(QPoint a, QPoint b) {
  if (a == b) return;
  const int width = Pen.Width;
  const int reach = (width + 1) / 2;
  const QRgb pen = Pen.Color.rgb();
  // Squared distances times 4, in whole numbers: 4 d^2 <= width^2.
  const std::int64_t limit = static_cast<std::int64_t>(width) * width;
  const std::int64_t ux = b.x() - a.x();
  const std::int64_t uy = b.y() - a.y();
  const std::int64_t length2 = ux * ux + uy * uy;
  const int left = std::max(std::min(a.x(), b.x()) - reach, 0);
  const int right = std::min(std::max(a.x(), b.x()) + reach, Picture.width() - 1);
  const int top = std::max(std::min(a.y(), b.y()) - reach, 0);
  const int bottom = std::min(std::max(a.y(), b.y()) + reach, Picture.height() - 1);
  for (int py = top; py <= bottom; ++py) {
    for (int px = left; px <= right; ++px) {
      const std::int64_t vx = px - a.x();
      const std::int64_t vy = py - a.y();
      const std::int64_t along = vx * ux + vy * uy;
      bool near = false;
      if (along <= 0) {
        near = 4 * (vx * vx + vy * vy) <= limit;
      } else if (along >= length2) {
        const std::int64_t wx = px - b.x();
        const std::int64_t wy = py - b.y();
        near = 4 * (wx * wx + wy * wy) <= limit;
      } else {
        const std::int64_t across = vx * uy - vy * ux;
        near = 4 * across * across <= limit * length2;
      }
      if (near) Plot(px, py, pen);
    }
  }
}

QFont TCanvas::TextFont() const {
  int pixels = PanelFontFace.pixelSize();
  if (pixels <= 0) pixels = QFontInfo(PanelFontFace).pixelSize();
  QFont font = MakeFont(Font.Name, pixels, Font.Style);
  font.setStyleStrategy(QFont::NoAntialias);
  return font;
}

QRect TCanvas::TextBox(int x, int y, const QString& text) const {
  const QFontMetrics metrics(TextFont(), &Picture);
  return QRect(x, y, metrics.horizontalAdvance(text), metrics.height());
}

void TCanvas::TextOut(int x, int y, const QString& text) {
  const QFont font = TextFont();
  const QFontMetrics metrics(font, &Picture);
  const QRect box(x, y, metrics.horizontalAdvance(text), metrics.height());
  const QRgb brush = Brush.Color.rgb();
  for (int row = box.top(); row <= box.bottom(); ++row)
    FillSpan(box.left(), box.right(), row, brush);

  QPainter painter(&Picture);
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setRenderHint(QPainter::TextAntialiasing, false);
  painter.setFont(font);
  painter.setPen(PanelFontColour);
  painter.drawText(QPoint(x, y + metrics.ascent()), text);
}

}  // namespace tesmara::charts
