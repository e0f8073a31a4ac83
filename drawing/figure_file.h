#pragma once

#include <QByteArray>
#include <QPainter>
#include <QSizeF>
#include <QString>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "drawing/plot_command.h"
#include "experiment/figure_layout.h"

namespace tesmara {

// The units a figure is laid out in: CSS pixels, 96 to the inch, so that an SVG placed in a
// document shows at the page's size and a PNG is that at its dpi.
inline constexpr double FigureUnitsPerInch = 96;
inline constexpr double MmPerInch = 25.4;

// What paints a figure, in its units from the top left corner.
using FigurePainting = std::function<void(QPainter&)>;

// A PNG of a figure of `size` at `dpi`, its resolution recorded so that a document places it
// at the figure's size.
QByteArray PaintedPng(const QSizeF& size, int dpi, const FigurePainting& paint);

// One PDF page of the figure's size, made by this program and titled so; empty where the
// painter could not begin or end.
QByteArray PaintedPdf(const QSizeF& size, const QString& title, const FigurePainting& paint);

// An SVG document of a figure of `size` (in its units, no millimetres), titled so.
QByteArray PaintedSvg(const QSizeF& size, const QString& title, const FigurePainting& paint);

// The figure in a file's format, each as above.
QByteArray PaintedFigure(FigureFormat format, const QSizeF& size, int dpi, const QString& title,
                         const FigurePainting& paint);

// A figure's bytes handed over: into `drawn` where it is given, else written to `output`
// atomically. No bytes (a figure that could not be encoded) or a failed write is a failure,
// not bad input.
std::optional<PlotProblem> DeliverFigure(const QByteArray& bytes,
                                         const std::filesystem::path& output, std::string* drawn);

}  // namespace tesmara
