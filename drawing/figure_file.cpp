/*
 * Paints one figure, given as a painting callback and a size in figure units, into an in-memory
 * PNG, PDF or SVG, then hands the bytes on. The callback draws in the same units for each format;
 * only the device and the scale set here differ. Empty bytes stand for a failed encoding, which
 * the delivery step turns into a problem.
 */
#include "drawing/figure_file.h"

#include <QBuffer>
#include <QImage>
#include <QPageSize>
#include <QPdfWriter>
#include <QSvgGenerator>
#include <cmath>

#include "experiment/version.h"
#include "output/output.h"

namespace tesmara {

QByteArray PaintedPng(const QSizeF& size, int dpi, const FigurePainting& paint) {
  // Pixels per figure unit: at 96 units to the inch, 300 dpi gives 3.125, so a 400 unit width
  // becomes 1250 pixels.
  const double ratio = dpi / FigureUnitsPerInch;
  // QImage leaves its pixels uninitialised, so the callback has to paint the background too.
  QImage image((size * ratio).toSize(), QImage::Format_RGB32);
  image.setDotsPerMeterX(static_cast<int>(std::lround(dpi / MmPerInch * 1000)));
  image.setDotsPerMeterY(image.dotsPerMeterX());
  {
    // Scaled by the painter, not by the image's pixel ratio, which Qt holds at 1 or more:
    // under 96 dpi the figure would be drawn at its full size and cut.
    QPainter painter(&image);
    painter.scale(ratio, ratio);
    paint(painter);
  }
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

QByteArray PaintedPdf(const QSizeF& size, const QString& title, const FigurePainting& paint) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  {
    QPdfWriter writer(&buffer);
    writer.setCreator(QStringLiteral("tesmara " TESMARA_VERSION));
    writer.setTitle(title);
    constexpr int Resolution = 1200;  // dots per inch of the page's coordinates
    writer.setResolution(Resolution);
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setPageSize(QPageSize(size / FigureUnitsPerInch * MmPerInch, QPageSize::Millimeter,
                                 QString(), QPageSize::ExactMatch));
    QPainter painter;
    if (!painter.begin(&writer)) return {};
    // 1200 dots over 96 units makes 12.5 dots per unit.
    painter.scale(Resolution / FigureUnitsPerInch, Resolution / FigureUnitsPerInch);
    paint(painter);
    // Ending the painter completes the PDF, so the bytes are whole only after this.
    if (!painter.end()) return {};
  }
  return bytes;
}

QByteArray PaintedSvg(const QSizeF& size, const QString& title, const FigurePainting& paint) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  QSvgGenerator generator;
  generator.setOutputDevice(&buffer);
  generator.setSize(size.toSize());
  generator.setViewBox(QRectF(QPointF(0, 0), size));
  generator.setTitle(title);
  {
    // The painter's destructor finishes the SVG, hence the block closing before the return.
    QPainter painter(&generator);
    paint(painter);
  }
  return bytes;
}

QByteArray PaintedFigure(FigureFormat format, const QSizeF& size, int dpi, const QString& title,
                         const FigurePainting& paint) {
  switch (format) {
    case FigureFormat::Png:
      return PaintedPng(size, dpi, paint);
    case FigureFormat::Pdf:
      return PaintedPdf(size, title, paint);
    case FigureFormat::Svg:
      break;
  }
  return PaintedSvg(size, title, paint);
}

std::optional<PlotProblem> DeliverFigure(const QByteArray& bytes,
                                         const std::filesystem::path& output, std::string* drawn) {
  if (bytes.isEmpty()) return PlotProblem{"cannot encode the figure; nothing written", false};
  // With `drawn` set, the bytes go to the caller and `output` is not written.
  if (drawn != nullptr) {
    *drawn = bytes.toStdString();
    return std::nullopt;
  }
  if (const auto problem = WriteOutputFiles({{output, bytes.toStdString()}})) {
    return PlotProblem{*problem, false};
  }
  return std::nullopt;
}

}  // namespace tesmara
