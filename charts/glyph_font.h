#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "charts/font_styles.h"

namespace tesmara::charts {

// One face at one size, as the raster of the toolkit draws it without antialiasing:
// what the chart texts are drawn from, glyph by glyph, so that they come out the same
// on every machine whatever fonts it has. Lengths along the line are in 1/64 pixel.
struct TGlyph {
  std::int32_t Advance;  // how far the pen moves on
  std::int16_t Left;     // the ink's first column, from the pen's whole pixel
  std::int16_t Top;      // the ink's first row, from the baseline (negative: above it)
  std::uint16_t Width;   // the ink's columns and rows
  std::uint16_t Height;
  std::uint32_t Bits;  // the first of its bytes in TGlyphFont::Bits
};

// Where a pair of letters stands closer (or further apart) than their advances say.
struct TKerningPair {
  char First;
  char Second;
  std::int32_t Adjust;
};

struct TGlyphFont {
  std::string_view Name;  // as the charts ask for it
  TFontStyles Style;
  int PixelHeight;
  int Ascent;                             // from the cell's top to the baseline
  int Height;                             // of the cell
  char FirstChar;                         // Glyphs[0] is this character's, the rest follow on
  std::span<const TGlyph> Glyphs;         //
  std::span<const TKerningPair> Kerning;  // sorted by First, then Second
  // The ink: each glyph's rows from the top, each row its Width pixels from the left
  // in the bits of whole bytes, the first pixel in a byte's top bit.
  std::span<const std::uint8_t> Bits;

  const TGlyph& GlyphOf(char c) const {
    const int index = static_cast<unsigned char>(c) - static_cast<unsigned char>(FirstChar);
    if (index < 0 || static_cast<std::size_t>(index) >= Glyphs.size()) {
      throw std::out_of_range("the chart font " + std::string(Name) +
                              " has no glyph for character " +
                              std::to_string(static_cast<unsigned char>(c)));
    }
    return Glyphs[static_cast<std::size_t>(index)];
  }

  std::int32_t KerningOf(char first, char second) const noexcept;
};

// The pen positions of a text's glyphs, in 1/64 pixel from the cell's left edge, are
// the advances before them plus the kerning of each pair; the text's width is their
// sum rounded to the nearest pixel, as the toolkit measures it.
int TextWidth(const TGlyphFont& font, std::string_view text);

// Calls ink(x, y) for every pixel of the text's glyphs, with its cell's top-left at
// (x, y). Each glyph stands at the whole pixel its pen position falls in.
template <class Ink>
void ForEachInkPixel(const TGlyphFont& font, int x, int y, std::string_view text, Ink&& ink) {
  std::int64_t pen = static_cast<std::int64_t>(x) * 64;
  const int baseline = y + font.Ascent;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (i > 0) pen += font.KerningOf(text[i - 1], text[i]);
    const TGlyph& glyph = font.GlyphOf(text[i]);
    const int left = static_cast<int>(pen >> 6) + glyph.Left;  // >> rounds down, as the raster does
    const int top = baseline + glyph.Top;
    const std::size_t rowBytes = (glyph.Width + 7u) / 8u;
    for (int row = 0; row < glyph.Height; ++row) {
      const std::uint8_t* bits =
          font.Bits.data() + glyph.Bits + static_cast<std::size_t>(row) * rowBytes;
      for (int col = 0; col < glyph.Width; ++col) {
        if ((bits[col / 8] & (0x80u >> (col % 8))) != 0) ink(left + col, top + row);
      }
    }
    pen += glyph.Advance;
  }
}

}  // namespace tesmara::charts
