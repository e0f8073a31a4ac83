#pragma once

namespace tesmara::charts {

// Whole-pixel geometry for the canvas, with no toolkit behind it.
struct TPoint {
  int X = 0;
  int Y = 0;
  friend constexpr bool operator==(TPoint, TPoint) = default;
};

struct TSize {
  int Width = 0;
  int Height = 0;
  friend constexpr bool operator==(TSize, TSize) = default;
};

// The cells from (Left, Top) on, Width wide and Height high.
struct TRect {
  int Left = 0;
  int Top = 0;
  int Width = 0;
  int Height = 0;

  constexpr int Right() const noexcept { return Left + Width - 1; }   // the last column
  constexpr int Bottom() const noexcept { return Top + Height - 1; }  // the last row
  constexpr bool Contains(int x, int y) const noexcept {
    return x >= Left && x <= Right() && y >= Top && y <= Bottom();
  }
  friend constexpr bool operator==(TRect, TRect) = default;
};

}  // namespace tesmara::charts
