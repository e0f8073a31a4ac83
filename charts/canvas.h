#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include "charts/font_styles.h"

namespace tesmara::charts {

// A drawing surface over a retained image of one panel's size. Settings stay in
// force from one call to the next until changed. Everything is clipped to the
// panel, and nothing is antialiased: every pixel drawn takes one of the colours
// set, so charts compare pixel for pixel.
//
// Raster rules:
// - Rectangle(x1, y1, x2, y2): corners in any order; covers the columns from the
//   smaller x up to, not including, the larger x, and likewise the rows. A
//   Pen.Width outline in the pen colour, the inside in the brush colour; nothing
//   when the width or the height is 0.
// - Ellipse: the ellipse inscribed in the cells the same rectangle would cover;
//   the cells whose centres lie inside it are filled, those of them at its border
//   (within Pen.Width of a cell outside) take the pen colour.
// - MoveTo(A), LineTo(B): the pixels from A up to, not including, B; the current
//   position moves to B. A wider pen is round: the cells within half its width
//   of the segment from A to B, B included, so it has round ends.
// - TextOut(x, y): the text's cell with its top-left at (x, y), the cell filled
//   with the brush colour, the glyphs in the panel font's colour. Font.Name and
//   Font.Style choose the face; size and colour come from the panel font.
class TCanvas {
 public:
  struct TPen {
    QColor Color = Qt::black;
    int Width = 1;
  };
  struct TBrush {
    QColor Color = Qt::white;
  };
  struct TFont {
    QString Name;
    TFontStyles Style;
  };

  // The outer size of the main window as laid out: the default clearing size.
  static constexpr int DefaultClearingWidth = 733;
  static constexpr int DefaultClearingHeight = 658;
  // The window font's character height in pixels.
  static constexpr int DefaultPanelFontPixelHeight = 12;

  // A new canvas of the given size, filled with the window's background colour
  // (clBtnFace) until something draws on it. A QGuiApplication must exist.
  TCanvas(int width, int height);

  TPen Pen;
  TBrush Brush;
  TFont Font;

  void Rectangle(int x1, int y1, int x2, int y2);
  void Ellipse(int x1, int y1, int x2, int y2);
  void MoveTo(int x, int y);
  void LineTo(int x, int y);
  void TextOut(int x, int y, const QString& text);

  // Where LineTo starts from.
  QPoint PenPos() const noexcept { return Position; }
  // The box TextOut(x, y, text) fills with the current font settings.
  QRect TextBox(int x, int y, const QString& text) const;

  const QImage& Image() const noexcept { return Picture; }

  // The size of the rectangle that clears the panel: the main window's outer
  // size, told by whoever owns the panel. Never smaller than the panel's own
  // size + 1 in either direction, so that the clearing always covers the whole
  // panel and its right and bottom edges never show.
  void SetClearingSize(QSize windowOuterSize);
  QSize ClearingSize() const noexcept { return Clearing; }

  // The font the chart texts take their size and colour from (the window font:
  // the default sans at a 12-pixel character height, in clWindowText).
  void SetPanelFont(const QFont& font, const QColor& color);
  const QFont& PanelFont() const noexcept { return PanelFontFace; }
  QColor PanelFontColor() const noexcept { return PanelFontColour; }

 private:
  QFont TextFont() const;
  void Plot(int x, int y, QRgb color);
  void FillSpan(int x1, int x2, int y, QRgb color);  // x1..x2 inclusive, clipped
  void WideSegment(QPoint a, QPoint b);

  QImage Picture;
  QPoint Position{0, 0};
  QSize Clearing;
  QFont PanelFontFace;
  QColor PanelFontColour;
};

}  // namespace tesmara::charts
