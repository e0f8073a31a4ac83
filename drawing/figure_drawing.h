#pragma once

#include <QByteArray>
#include <QRectF>
#include <QSize>
#include <QString>
#include <vector>

#include "experiment/figure_layout.h"

namespace tesmara {

// The figure painted at the page's width it was laid out for: a PNG at `dpi` dots per inch,
// an SVG with one group per panel and its size in millimetres, and a PDF page of its size.
// All need a QApplication; none needs a display.
QByteArray FigurePng(const FigureLayout& figure, int dpi);
QByteArray FigureSvg(const FigureLayout& figure);
QByteArray FigurePdf(const FigureLayout& figure);

// A text of the figure and the box it takes, in the figure's units (CSS pixels, 96 to
// the inch, the origin at the top left).
struct FigureText {
  QString Text;
  QRectF Box;
};

// Every text the figure draws (legend, titles, tick labels, caption) with its box, and
// the figure's size in the same units: what a test of its layout looks at.
std::vector<FigureText> FigureTexts(const FigureLayout& figure);
QSizeF FigureSize(const FigureLayout& figure);

// Every 95 % interval the figure draws, a band's or a bar's extent at one place (no width),
// and the plot of its panel, in the same units.
struct FigureInterval {
  QRectF Extent;
  QRectF Plot;
};
std::vector<FigureInterval> FigureIntervals(const FigureLayout& figure);

// The PNG's size in pixels at `dpi`.
QSize FigurePixels(const FigureLayout& figure, int dpi);

}  // namespace tesmara
