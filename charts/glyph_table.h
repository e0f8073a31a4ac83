#pragma once

#include <span>
#include <string_view>

#include "charts/font_styles.h"
#include "charts/glyph_font.h"

namespace tesmara::charts {

// Every face, style and size the charts draw their texts in, made when the program is
// built from the font files the build names (see charts/CMakeLists.txt).
std::span<const TGlyphFont> ChartGlyphFonts();

// The chart font by the name the charts give, its styles and its character height in
// pixels. Throws std::out_of_range for one the table does not hold: a text in a font
// the program was not built with is a fault, never a guess.
const TGlyphFont& FindGlyphFont(std::string_view name, TFontStyles style, int pixelHeight);

}  // namespace tesmara::charts
