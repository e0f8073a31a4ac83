#pragma once

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "charts/canvas.h"
#include "charts/color_values.h"
#include "charts/geometry.h"

namespace tesmara::charts::testing {

// The system colours the chart tests hand to every canvas: all different, and
// different from the fixed colours too, so that a pixel names where it came from.
inline constexpr TSystemColors Colors{0xFFFFFF, 0xEFEFEF, 0x1F1F1F, 0xDCFFFF, 0xCACACA};

inline TColor Px(const TCanvas& canvas, int x, int y) {
  return canvas.ColorAt(x, y);
}

inline std::string Name(TColor bgr) {
  static const char digits[] = "0123456789abcdef";
  std::string name = "#";
  for (const int shift : {4, 0, 12, 8, 20, 16}) name += digits[(bgr >> shift) & 0xFu];
  return name;
}

inline TRect Whole(const TCanvas& canvas) {
  return TRect{0, 0, canvas.Width(), canvas.Height()};
}

inline bool Intersects(const TRect& a, const TRect& b) {
  return a.Left <= b.Right() && b.Left <= a.Right() && a.Top <= b.Bottom() && b.Top <= a.Bottom();
}

// The pixels of an area, row after row.
inline std::vector<TColor> Area(const TCanvas& canvas, const TRect& area) {
  std::vector<TColor> pixels;
  for (int y = area.Top; y <= area.Bottom(); ++y) {
    for (int x = area.Left; x <= area.Right(); ++x) pixels.push_back(Px(canvas, x, y));
  }
  return pixels;
}

// Every colour that occurs on the canvas.
inline std::set<TColor> ColoursOf(const TCanvas& canvas) {
  std::set<TColor> colours;
  for (const std::uint32_t pixel : canvas.Pixels()) colours.insert(ColorOfPixel(pixel));
  return colours;
}

// The pixels of one colour lying outside every one of the boxes.
inline std::vector<TPoint> StrayPixels(const TCanvas& canvas, TColor colour,
                                       const std::vector<TRect>& boxes) {
  std::vector<TPoint> stray;
  for (int y = 0; y < canvas.Height(); ++y) {
    for (int x = 0; x < canvas.Width(); ++x) {
      if (Px(canvas, x, y) != colour) continue;
      bool inBox = false;
      for (const TRect& box : boxes) inBox = inBox || box.Contains(x, y);
      if (!inBox) stray.push_back(TPoint{x, y});
    }
  }
  return stray;
}

// The first row of `area` holding a pixel of `colour`, or -1.
inline int FirstRowWith(const TCanvas& canvas, TColor colour, const TRect& area) {
  for (int y = area.Top; y <= area.Bottom(); ++y) {
    for (int x = area.Left; x <= area.Right(); ++x) {
      if (Px(canvas, x, y) == colour) return y;
    }
  }
  return -1;
}

inline int CountIn(const TCanvas& canvas, TColor colour, const TRect& area) {
  int n = 0;
  for (int y = std::max(area.Top, 0); y <= std::min(area.Bottom(), canvas.Height() - 1); ++y) {
    for (int x = std::max(area.Left, 0); x <= std::min(area.Right(), canvas.Width() - 1); ++x)
      n += Px(canvas, x, y) == colour ? 1 : 0;
  }
  return n;
}

}  // namespace tesmara::charts::testing
