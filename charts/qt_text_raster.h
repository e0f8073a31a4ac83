#pragma once

#include "charts/text_raster.h"

namespace tesmara::charts {

// The chart texts drawn by QPainter with the fonts the system matches. A
// QGuiApplication must exist.
class QtTextRaster : public TTextRaster {
 public:
  TSize Extent(const TCanvas& canvas, std::string_view text) const override;
  void Draw(TCanvas& canvas, int x, int y, std::string_view text) const override;
};

// Makes every canvas draw its texts with QPainter.
void UseQtTextRaster();

}  // namespace tesmara::charts
