#pragma once

#include <bit>
#include <cstdint>

namespace tesmara::charts {

// A colour as the product writes its colours: 0x00BBGGRR (the top byte is ignored).
using TColor = std::uint32_t;

// Fixed colours.
inline constexpr TColor NavyBgr = 0x800000;
inline constexpr TColor GreenBgr = 0x008000;
inline constexpr TColor TealBgr = 0x808000;
inline constexpr TColor RedBgr = 0x0000FF;
inline constexpr TColor YellowBgr = 0x00FFFF;
inline constexpr TColor BlackBgr = 0x000000;
inline constexpr TColor WhiteBgr = 0xFFFFFF;

// The colours the user's desktop chooses. The charts cannot know them: whoever owns the
// panels reads them (the window from its palette) and hands them over.
struct TSystemColors {
  TColor Window;      // chart backgrounds, text boxes
  TColor BtnFace;     // the window's background
  TColor WindowText;  // text in the window font
  TColor InfoBk;      // the title's background
  TColor ScrollBar;   // a light grey: Panel1 and DistPop

  friend constexpr bool operator==(const TSystemColors&, const TSystemColors&) = default;
};

// A canvas pixel holds its colour as the bytes R, G, B, A in memory order, A always 255:
// the layout of a browser's ImageData and of QImage::Format_RGBX8888, so either can take
// the buffer as it is. Read as one 32-bit number that is 0xFFBBGGRR on a little-endian
// machine (and 0xRRGGBBFF on a big-endian one).
constexpr std::uint32_t PixelOf(TColor color) noexcept {
  const std::uint32_t bgr = color & 0xFFFFFFu;
  if constexpr (std::endian::native == std::endian::little) {
    return 0xFF000000u | bgr;
  } else {
    return ((bgr & 0xFFu) << 24) | (((bgr >> 8) & 0xFFu) << 16) | (((bgr >> 16) & 0xFFu) << 8) |
           0xFFu;
  }
}

constexpr TColor ColorOfPixel(std::uint32_t pixel) noexcept {
  if constexpr (std::endian::native == std::endian::little) {
    return pixel & 0xFFFFFFu;
  } else {
    return ((pixel >> 24) & 0xFFu) | (((pixel >> 16) & 0xFFu) << 8) |
           (((pixel >> 8) & 0xFFu) << 16);
  }
}

}  // namespace tesmara::charts
