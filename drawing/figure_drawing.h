#pragma once

#include <QByteArray>
#include <QSize>
#include <QString>

#include "experiment/figure_layout.h"

namespace tesmara {

// The figure drawn with Qt Charts at the page's width it was laid out for: a PNG at
// `dpi` dots per inch, an SVG with one group per panel and its size in millimetres, and
// a PDF page of its size. All need a QApplication; none needs a display.
QByteArray FigurePng(const FigureLayout& figure, int dpi);
QByteArray FigureSvg(const FigureLayout& figure);
QByteArray FigurePdf(const FigureLayout& figure, const QString& creator);

// The PNG's size in pixels at `dpi`.
QSize FigurePixels(const FigureLayout& figure, int dpi);

}  // namespace tesmara
