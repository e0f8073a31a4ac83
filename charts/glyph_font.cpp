/*
 * Looks up kerning and measures text in 1/64 pixel, turning to whole pixels only at the end so
 * that rounding errors don't add up.
 */
#include "charts/glyph_font.h"

#include <algorithm>

namespace tesmara::charts {

std::int32_t TGlyphFont::KerningOf(char first, char second) const noexcept {
  const auto before = [](const TKerningPair& pair, std::pair<char, char> key) {
    return std::pair(pair.First, pair.Second) < key;
  };
  // The binary search relies on Kerning being sorted by First, then Second.
  const auto found =
      std::lower_bound(Kerning.begin(), Kerning.end(), std::pair(first, second), before);
  return found != Kerning.end() && found->First == first && found->Second == second ? found->Adjust
                                                                                    : 0;
}

int TextWidth(const TGlyphFont& font, std::string_view text) {
  std::int64_t advance = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (i > 0) advance += font.KerningOf(text[i - 1], text[i]);
    advance += font.GlyphOf(text[i]).Advance;
  }
  // Adding half a pixel rounds to nearest: 95 gives 1, 96 gives 2.
  return static_cast<int>((advance + 32) >> 6);
}

}  // namespace tesmara::charts
