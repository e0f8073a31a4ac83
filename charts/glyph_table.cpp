/*
 * Finds a chart font by a linear search of the built-in table.
 */
#include "charts/glyph_table.h"

#include <stdexcept>
#include <string>

namespace tesmara::charts {

const TGlyphFont& FindGlyphFont(std::string_view name, TFontStyles style, int pixelHeight) {
  for (const TGlyphFont& font : ChartGlyphFonts()) {
    // All three must match exactly; no nearby size or style stands in.
    if (font.Name == name && font.Style == style && font.PixelHeight == pixelHeight) return font;
  }
  throw std::out_of_range("no chart font " + std::string(name) + " at " +
                          std::to_string(pixelHeight) + " pixels in these styles");
}

}  // namespace tesmara::charts
