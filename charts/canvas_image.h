#pragma once

#include <QImage>

#include "charts/canvas.h"

namespace tesmara::charts {

// The canvas's pixels seen as a QImage, without a copy: valid while the canvas lives,
// and showing whatever is drawn on it later.
QImage CanvasView(const TCanvas& canvas);

// A copy of the canvas's pixels in QImage::Format_RGB32, the format the panels' pictures
// have always been saved and compared in.
QImage CanvasPicture(const TCanvas& canvas);

}  // namespace tesmara::charts
