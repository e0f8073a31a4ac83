#pragma once

#include <QByteArray>

#include "experiment/figure_layout.h"

namespace tesmara {

// The figure drawn with Qt Charts: a PNG at twice its size in pixels (sharp in
// papers and slides) and an SVG with one group per panel. Both need a
// QApplication; neither needs a display.
QByteArray FigurePng(const FigureLayout& figure);
QByteArray FigureSvg(const FigureLayout& figure);

}  // namespace tesmara
