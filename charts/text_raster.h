#pragma once

#include <cstdint>
#include <string_view>

#include "charts/canvas.h"

namespace tesmara::charts {

// Measures and draws the chart texts for every canvas.
class TTextRaster {
 public:
  virtual ~TTextRaster() = default;
  // The width and height of the text's cell with the canvas's font settings.
  virtual TSize Extent(const TCanvas& canvas, std::string_view text) const = 0;
  // The glyphs with the cell's top-left at (x, y), in the panel font's colour.
  virtual void Draw(TCanvas& canvas, int x, int y, std::string_view text) const = 0;

 protected:
  static std::uint32_t* PixelsOf(TCanvas& canvas) noexcept { return canvas.Picture.data(); }
};

// The raster every canvas uses from now on; it must outlive them.
void UseTextRaster(const TTextRaster& raster);

}  // namespace tesmara::charts
