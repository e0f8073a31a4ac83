#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "charts/color_values.h"
#include "charts/font_styles.h"
#include "charts/geometry.h"

namespace tesmara::charts {

// A drawing surface over a retained picture of one panel's size: a plain buffer of
// 32-bit pixels, row after row from the top, each pixel's bytes R, G, B, A in memory
// (see PixelOf). Settings stay in force from one call to the next until changed.
// Everything is clipped to the panel, and nothing is antialiased: every pixel drawn
// takes one of the colours set, so charts compare pixel for pixel.
//
// Raster rules:
// - Rectangle(x1, y1, x2, y2): corners in any order; covers the columns from the
//   smaller x up to, not including, the larger x, and likewise the rows. A
//   Pen.Width outline in the pen colour, the inside in the brush colour; nothing
//   when the width or the height is 0.
// - Ellipse: the ellipse inscribed in the cells the same rectangle would cover;
//   the cells whose centres lie inside it are filled, those of them at its border
//   (within Pen.Width of a cell outside) take the pen colour. Nothing when a
//   side is 0 or longer than MaxEllipseSide.
// - MoveTo(A), LineTo(B): the pixels from A up to, not including, B; the current
//   position moves to B. A wider pen is round: the cells within half its width
//   of the segment from A to B, B included, so it has round ends.
// - TextOut(x, y): the text's cell with its top-left at (x, y), the cell filled
//   with the brush colour, the glyphs in the panel font's colour. Font.Name and
//   Font.Style choose the face; size and colour come from the panel font. The
//   glyphs come from the glyph table made with the program (charts/glyph_table.h):
//   a face, style or size it lacks throws std::out_of_range, as does a character
//   outside printable ASCII.
class TCanvas {
 public:
  struct TPen {
    TColor Color = BlackBgr;
    int Width = 1;
  };
  struct TBrush {
    TColor Color = WhiteBgr;
  };
  struct TFont {
    std::string Name = "MS Sans Serif";
    TFontStyles Style;
  };

  // The outer size of the main window as laid out: the default clearing size.
  static constexpr int DefaultClearingWidth = 733;
  static constexpr int DefaultClearingHeight = 658;
  // An ellipse wider or higher than this draws nothing.
  static constexpr int MaxEllipseSide = 32767;
  // The window font's character height in pixels.
  static constexpr int DefaultPanelFontPixelHeight = 12;

  // A new canvas of the given size, filled with the window's background colour
  // (clBtnFace) until something draws on it.
  TCanvas(int width, int height, const TSystemColors& colors);

  TPen Pen;
  TBrush Brush;
  TFont Font;

  void Rectangle(int x1, int y1, int x2, int y2);
  void Ellipse(int x1, int y1, int x2, int y2);
  void MoveTo(int x, int y);
  void LineTo(int x, int y);
  void TextOut(int x, int y, std::string_view text);

  // Where LineTo starts from.
  TPoint PenPos() const noexcept { return Position; }
  // The box TextOut(x, y, text) fills with the current font settings.
  TRect TextBox(int x, int y, std::string_view text) const;

  int Width() const noexcept { return PictureWidth; }
  int Height() const noexcept { return PictureHeight; }
  // Width() x Height() pixels, row after row.
  const std::vector<std::uint32_t>& Pixels() const noexcept { return Picture; }
  // The colour of a pixel inside the panel; std::out_of_range for one outside.
  TColor ColorAt(int x, int y) const;

  // The system colours the canvas was made with; the charts draw in them.
  const TSystemColors& SystemColors() const noexcept { return System; }

  // The size of the rectangle that clears the panel: the main window's outer
  // size, told by whoever owns the panel. Never smaller than the panel's own
  // size + 1 in either direction, so that the clearing always covers the whole
  // panel and its right and bottom edges never show.
  void SetClearingSize(TSize windowOuterSize);
  TSize ClearingSize() const noexcept { return Clearing; }

  // The font the chart texts take their size and colour from (the window font:
  // a 12-pixel character height, in clWindowText). A height the glyph table has
  // no font in throws std::out_of_range.
  void SetPanelFont(int pixelHeight, TColor color);
  int PanelFontPixelHeight() const noexcept { return PanelPixels; }
  TColor PanelFontColor() const noexcept { return PanelColour; }

 private:
  std::size_t Index(int x, int y) const noexcept {
    return static_cast<std::size_t>(y) * static_cast<std::size_t>(PictureWidth) +
           static_cast<std::size_t>(x);
  }
  void Plot(int x, int y, std::uint32_t pixel);
  void FillSpan(int x1, int x2, int y, std::uint32_t pixel);  // x1..x2 inclusive, clipped
  void WideSegment(TPoint a, TPoint b);

  int PictureWidth;
  int PictureHeight;
  std::vector<std::uint32_t> Picture;
  TSystemColors System;
  TPoint Position{0, 0};
  TSize Clearing;
  int PanelPixels = DefaultPanelFontPixelHeight;
  TColor PanelColour;
};

}  // namespace tesmara::charts
